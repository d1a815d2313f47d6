// A rebuild's marker ("GameLibrary.db.rebuilt") that this program did not write beside the files it
// names: a folder restored from a backup, a sync tool or a hand puts one there. The start finishes
// only a rebuild whose marker proves to be its own; anything else it leaves as it is: the library
// with every change committed to it (also those only in its log), the user's other files, a file
// named like a kept copy. Only the half-made files of a rebuild go.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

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

// The build before the markers noted the files made wrote the kept copy's name alone, then finished
// the swap with these file calls; a kill after any of them leaves what the calls before it did.
struct PreviousBuildsFinish {
    const char* after;
    std::function<void(const std::string& library, const std::string& kept)> call;
};

std::vector<PreviousBuildsFinish> previousBuildsFinish() {
    const auto rename = [](const std::string& from, const std::string& to) {
        if (fs::exists(from)) fs::rename(from, to);
    };
    return {
        {"its marker written under its temporary name", [](const std::string&, const std::string&) {}},
        {"its marker took its name",
         [](const std::string& library, const std::string&) { fs::rename(library + ".rebuilt-new", library + ".rebuilt"); }},
        {"the copy's log took its name",
         [=](const std::string& library, const std::string& kept) { rename(library + ".keeping-wal", kept + "-wal"); }},
        {"the copy took its name",
         [=](const std::string& library, const std::string& kept) { rename(library + ".keeping", kept); }},
        {"the library's log removed", [](const std::string& library, const std::string&) { fs::remove(library + "-wal"); }},
        {"the library's log index removed",
         [](const std::string& library, const std::string&) { fs::remove(library + "-shm"); }},
        {"the new file took the library's name",
         [=](const std::string& library, const std::string&) { rename(library + ".rebuilding", library); }},
        {"its marker removed", [](const std::string& library, const std::string&) { fs::remove(library + ".rebuilt"); }},
    };
}

std::set<std::string> gamesOf(const std::string& file) {
    Store store;
    LibraryError error;
    std::set<std::string> ids;
    if (!store.open(file, error)) return ids;
    StoreLock lock(store.mutex);
    for (const Game& game : store.games) ids.insert(game.id);
    store.close();
    return ids;
}

// A rebuild of the previous build killed after each of its file calls from its marker on: the next
// start finishes it as that build would have (or, killed before its marker took its name, removes
// it), and the library's last changes, in its log when the rebuild began, are kept either way.
TEST(PreviousBuildsRebuild, KilledAtEachOfItsFileCallsKeepsEveryChange) {
    constexpr int kWritten = 2000;
    constexpr int kRemovedInTheLog = 500;
    const std::vector<PreviousBuildsFinish> calls = previousBuildsFinish();
    for (size_t killedAfter = 0; killedAfter < calls.size(); ++killedAfter) {
        SCOPED_TRACE(std::string("killed once ") + calls[killedAfter].after);
        test::TempDir dir("quarn-previous-marker");
        const std::string library = dir.file("GameLibrary.db");
        std::string why;
        ASSERT_TRUE(test::writeWholeLibrary(library, kWritten, why)) << why;
        std::set<std::string> remaining;
        {
            Store store;
            ASSERT_TRUE(store.open(library, why)) << why;
            std::vector<std::string> removed;
            for (int i = 0; i < kWritten; ++i) {
                const std::string id = "game-" + std::to_string(i);
                if (i < kRemovedInTheLog) {
                    removed.push_back(id);
                } else {
                    remaining.insert(id);
                }
            }
            ASSERT_TRUE(store.deleteGames(removed));
            StoreLock lock(store.mutex);
            sqlite3_db_config(store.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            store.close();
        }
        ASSERT_GT(fs::file_size(library + "-wal"), 0u) << "the removal is only in the log";

        // The files that build made up to its marker: the damaged file's copy and its log's, copied
        // byte for byte, and the new file (a library of the games that remain); its marker names
        // the kept copy alone, without a line end, first under its temporary name.
        const std::string keptName = "GameLibrary.damaged-20261215-101500.db";
        fs::copy_file(library, library + ".keeping");
        fs::copy_file(library + "-wal", library + ".keeping-wal");
        const std::string made = dir.file("made.db");
        fs::copy_file(library, made);
        fs::copy_file(library + "-wal", made + "-wal");
        ASSERT_EQ(gamesOf(made), remaining);
        ASSERT_FALSE(fs::exists(made + "-wal"));
        fs::rename(made, library + ".rebuilding");
        test::writeTestFile(library + ".rebuilt-new", keptName);
        const std::string kept = dir.file(keptName);
        for (size_t i = 0; i <= killedAfter; ++i) calls[i].call(library, kept);

        settleUnfinishedRebuild(library);

        const bool finished = killedAfter > 0;
        EXPECT_EQ(gamesOf(library), remaining) << "the library lost its last changes";
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename();
            EXPECT_EQ(name.find(".rebuil"), std::string::npos) << name << " is left";
            EXPECT_EQ(name.find(".keeping"), std::string::npos) << name << " is left";
        }
        EXPECT_EQ(fs::exists(kept), finished) << "the damaged file's copy";
        if (finished) {
            EXPECT_EQ(gamesOf(kept), remaining) << "the copy lost the changes in its log";
            EXPECT_FALSE(fs::exists(library + "-wal") && fs::file_size(library + "-wal") > 0 &&
                         test::readTestFile(library + "-wal") == test::readTestFile(kept + "-wal"))
                << "the damaged file's log lies beside the new file";
        }
    }
}

}  // namespace
}  // namespace qn
