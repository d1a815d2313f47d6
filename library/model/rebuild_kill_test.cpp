// A rebuild killed at any of its file calls: the next start finds the library with every change that
// was committed to it (also those only in its write-ahead log), as the damaged file or as the new
// one, and the damaged file's copy, when there is one, has its log beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "library/model/library_rebuild.h"
#include "library/model/store.h"
#include "library/model/test_support/damaged_library.h"
#include "library/model/test_support/killed_rebuild.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

namespace fs = std::filesystem;

constexpr int kLibraryGames = 600;

// A library of games whose last changes are only in its write-ahead log (as a kill leaves one),
// whose file's pages are then damaged.
void writeDamagedLibraryWithLoggedChanges(const std::string& path) {
    std::string why;
    ASSERT_TRUE(test::writeLibraryWithLoggedChanges(path, kLibraryGames, why)) << why;
    fs::remove(path + "-shm");
    std::string bytes = test::readTestFile(path);
    test::overwriteMiddlePages(bytes);
    test::writeTestFile(path, bytes);
}

// A copy of the library with its log, in a folder of its own.
std::string copyLibrary(const std::string& original, const test::TempDir& dir) {
    const std::string library = dir.file("GameLibrary.db");
    fs::copy_file(original, library);
    fs::copy_file(original + "-wal", library + "-wal");
    return library;
}

// The next start: what a rebuild cut short left is settled, and the library opened holds every
// change committed to it. Whether it is still told damaged.
bool nextStartHasEveryCommittedChange(const std::string& library) {
    settleUnfinishedRebuild(library);
    Store store;
    LibraryError error;
    EXPECT_TRUE(store.open(library, error)) << error.text();
    StoreLock lock(store.mutex);
    for (int i = 0; i < 5; ++i) EXPECT_NE(store.findGame("late-" + std::to_string(i)), nullptr) << i;
    if (const Game* changed = store.findGame("game-3")) {
        EXPECT_EQ(changed->title, test::kLoggedTitle);
    } else {
        ADD_FAILURE() << "game-3 is missing";
    }
    const bool damaged = store.damage().has_value();
    store.close();
    return damaged;
}

TEST(RebuildKilled, AtAnyFileCallTheNextStartHasEveryCommittedChange) {
    test::TempDir fixture("quarn-rebuild-kill-fixture");
    const std::string original = fixture.file("GameLibrary.db");
    writeDamagedLibraryWithLoggedChanges(original);
    int killed = 0;
    for (int at = 1;; ++at) {
        SCOPED_TRACE("killed at file call " + std::to_string(at));
        ASSERT_LT(at, 500) << "the rebuild never ended";
        test::TempDir dir("quarn-rebuild-kill");
        const std::string library = copyLibrary(original, dir);

        const int status = test::rebuildKilledAt(library, at);
        const bool finished = WIFEXITED(status);
        if (finished) {
            ASSERT_EQ(WEXITSTATUS(status), 0) << "the rebuild, not killed, failed";
        } else {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            ++killed;
        }

        const bool damaged = nextStartHasEveryCommittedChange(library);
        if (finished) EXPECT_FALSE(damaged);
        // Nothing half-made is left; a kept copy has its log beside it.
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename();
            const bool kept = name.find(".damaged-") != std::string::npos;
            EXPECT_TRUE(name.rfind("GameLibrary.db", 0) == 0 || kept) << name;
            EXPECT_EQ(name.find("rebuil"), std::string::npos) << name;
            EXPECT_EQ(name.find("keeping"), std::string::npos) << name;
            if (kept && name.size() > 3 && name.compare(name.size() - 3, 3, ".db") == 0) {
                EXPECT_TRUE(fs::exists(entry.path().string() + "-wal")) << name << " is kept without its log";
            }
            if (kept && name.size() > 4 && name.compare(name.size() - 4, 4, "-wal") == 0) {
                EXPECT_TRUE(fs::exists(entry.path().string().substr(0, entry.path().string().size() - 4)))
                    << name << " is kept without its file";
            }
        }
        if (finished) {
            std::printf("the rebuild made %d file calls; killed at each of them\n", at - 1);
            break;
        }
    }
    // A rebuild's file calls: the working copies, the kept copy, the marker, the swap.
    EXPECT_GE(killed, 15);
}

// A rebuild killed once its marker is written, at each of its file calls from then on; before the
// next start the user puts another library in the damaged one's place (a backup brought back): the
// whole folder's files, or the file alone copied over the damaged one, its log left beside it.
// That library is theirs: it stays as it is, without the damaged file's log (SQLite would lay that
// over it), the rebuilt file goes, and the damaged file's copy stays with its log.
TEST(RebuildKilled, ALibraryPutInPlaceAfterTheKillIsKept) {
    test::TempDir fixture("quarn-rebuild-kill-fixture");
    const std::string original = fixture.file("GameLibrary.db");
    const std::string backup = fixture.file("Backup.db");
    writeDamagedLibraryWithLoggedChanges(original);
    std::string why;
    ASSERT_TRUE(test::writeWholeLibrary(backup, 7, why)) << why;
    for (const bool fileOnly : {false, true}) {
        for (int at = 1;; ++at) {
            SCOPED_TRACE(std::string(fileOnly ? "the file alone" : "the whole folder") +
                         " put back; killed at file call " + std::to_string(at) + " after the marker");
            ASSERT_LT(at, 100) << "the rebuild never ended";
            test::TempDir dir("quarn-rebuild-kill");
            const std::string library = copyLibrary(original, dir);
            const int status = test::rebuildKilledAt(library, at, test::RebuildCalls::FromItsMarker);
            if (WIFEXITED(status)) {
                ASSERT_EQ(WEXITSTATUS(status), 0) << "the rebuild, not killed, failed";
                break;
            }
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            if (!fileOnly) {
                for (const char* part : {"", "-wal", "-shm"}) fs::remove(library + part);
            }
            // As cp does it: the file written over where it is.
            fs::copy_file(backup, library, fs::copy_options::overwrite_existing);

            // The next start.
            settleUnfinishedRebuild(library);
            EXPECT_FALSE(fs::exists(library + "-wal")) << "a log is left beside a library it is not of";
            Store store;
            LibraryError error;
            ASSERT_TRUE(store.open(library, error)) << error.text();
            {
                StoreLock lock(store.mutex);
                EXPECT_EQ(store.games.size(), 7u);
                EXPECT_EQ(store.findGame("late-0"), nullptr);
                EXPECT_FALSE(store.damage().has_value());
                store.close();
            }
            bool copyKept = false;
            for (const auto& entry : fs::directory_iterator(dir.path())) {
                const std::string name = entry.path().filename();
                EXPECT_EQ(name.find("rebuil"), std::string::npos) << name;
                if (name.find(".damaged-") != std::string::npos && name.ends_with(".db")) {
                    copyKept = fs::exists(entry.path().string() + "-wal");
                }
            }
            EXPECT_TRUE(copyKept) << "the damaged file's copy is not kept with its log";
        }
    }
}

// Killed before the damaged file's copy took its name, and that name taken before the next start
// (by a folder): the swap waits, the library keeps every committed change, and a later start
// finishes it once the name is free.
TEST(RebuildKilled, ASwapThatCannotNameTheCopyWaitsForTheNextStart) {
    test::TempDir dir("quarn-rebuild-kill");
    const std::string library = dir.file("GameLibrary.db");
    writeDamagedLibraryWithLoggedChanges(library);
    const int status = test::rebuildKilledAt(library, 1, test::RebuildCalls::FromItsMarker);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const std::string note = test::readTestFile(library + ".rebuilt");
    const std::string kept = dir.file(note.substr(0, note.find('\n')));  // the copy the marker names
    fs::create_directories(kept + "/taken");

    for (const bool nameFree : {false, true}) {
        SCOPED_TRACE(nameFree ? "the name free again" : "the name taken");
        if (nameFree) fs::remove_all(kept);
        EXPECT_EQ(nextStartHasEveryCommittedChange(library), !nameFree);
        EXPECT_EQ(fs::exists(library + ".rebuilt"), !nameFree);
    }
    EXPECT_TRUE(fs::is_regular_file(kept));
    EXPECT_TRUE(fs::is_regular_file(kept + "-wal"));
}

}  // namespace
}  // namespace qn
