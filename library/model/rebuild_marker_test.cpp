// A rebuild's marker ("GameLibrary.db.rebuilt") that this program did not write beside the files it
// names: a folder restored from a backup, a sync tool or a hand puts one there. The start finishes
// only a rebuild whose marker proves to be its own; anything else it leaves as it is: the library
// with every change committed to it (also those only in its log), the user's other files, a file
// named like a kept copy. Only the half-made files of a rebuild go.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "library/model/library_rebuild.h"
#include "library/model/store.h"
#include "library/model/test_support/damaged_library.h"
#include "library/model/test_support/killed_rebuild.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

namespace fs = std::filesystem;

constexpr int kMarkedGames = 2000;
constexpr const char* kOwnCopy = "GameLibrary.damaged-20250101-120000.db";

enum class Leftover { Rebuilt, Kept };

struct StrangeMarker {
    const char* what;
    std::string note;   // the marker's text; empty for a marker that is a folder
    Leftover leftover;  // the half-made file a rebuild would leave beside it
    bool ownCopy;       // the user's own file of a kept copy's name is there (a copy of the library)
};

void PrintTo(const StrangeMarker& c, std::ostream* out) { *out << c.what; }

class MarkerNotWrittenByTheRebuild : public ::testing::TestWithParam<StrangeMarker> {};

TEST_P(MarkerNotWrittenByTheRebuild, LeavesTheLibraryAndEveryOtherFileAsTheyAre) {
    const StrangeMarker c = GetParam();
    test::TempDir dir("quarn-strange-marker");
    const std::string library = dir.file("GameLibrary.db");
    std::string why;
    ASSERT_TRUE(test::writeLibraryWithLoggedChanges(library, kMarkedGames, why)) << why;
    const std::string small = dir.file("small.db");
    ASSERT_TRUE(test::writeWholeLibrary(small, 7, why)) << why;
    test::writeTestFile(dir.file("settings.json"), "{\"Library.CoverWidth\": 150}");
    if (c.ownCopy) fs::copy_file(library, dir.file(kOwnCopy));
    fs::rename(small, library + (c.leftover == Leftover::Rebuilt ? ".rebuilding" : ".keeping"));
    if (c.note.empty()) {
        fs::create_directory(library + ".rebuilt");
    } else {
        test::writeTestFile(library + ".rebuilt", c.note);
    }
    // Every file but the leftover and the marker, as it was.
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename();
        if (name.find(".rebuil") == std::string::npos && name.find(".keeping") == std::string::npos) {
            before[name] = test::readTestFile(entry.path());
        }
    }

    settleUnfinishedRebuild(library);

    std::map<std::string, std::string> after;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename();
        EXPECT_EQ(name.find(".rebuil"), std::string::npos) << name << " is left";
        EXPECT_EQ(name.find(".keeping"), std::string::npos) << name << " is left";
        after[name] = test::readTestFile(entry.path());
    }
    EXPECT_TRUE(before == after) << "a file was changed, moved or removed";
    Store store;
    LibraryError error;
    ASSERT_TRUE(store.open(library, error)) << error.text();
    StoreLock lock(store.mutex);
    EXPECT_FALSE(store.damage().has_value());
    EXPECT_EQ(store.games.size(), static_cast<size_t>(kMarkedGames + 5));
    EXPECT_NE(store.findGame("late-4"), nullptr);
    const Game* changed = store.findGame("game-3");
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->title, test::kLoggedTitle);
    store.close();
}

// As they were found: a marker naming the library beside a leftover new file (which replaced a
// library of 2,000 games with one of 7 and deleted its log), one naming the settings beside a
// leftover copy (which replaced the settings with a database), one naming a user's copy of the
// library by a kept copy's name; and markers that name the library's log, name files the rebuild
// did not make, or are a folder.
INSTANTIATE_TEST_SUITE_P(
    AsFound, MarkerNotWrittenByTheRebuild,
    ::testing::Values(StrangeMarker{"NamesTheLibrary", "GameLibrary.db", Leftover::Rebuilt, false},
                      StrangeMarker{"NamesTheLibrarysLog", "GameLibrary.db-wal", Leftover::Rebuilt, false},
                      StrangeMarker{"NamesTheSettings", "settings.json", Leftover::Kept, false},
                      StrangeMarker{"NamesAUsersCopyBesideANewFile", kOwnCopy, Leftover::Rebuilt, true},
                      StrangeMarker{"NamesAUsersCopyBesideAStagedCopy", kOwnCopy, Leftover::Kept, true},
                      StrangeMarker{"NamesFilesTheRebuildDidNotMake",
                                    std::string(kOwnCopy) + "\ncopy 1 2 3\ncopy-log -\nrebuilt 4 5 6\n",
                                    Leftover::Rebuilt, false},
                      StrangeMarker{"IsAFolder", "", Leftover::Kept, false}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace qn
