/*
 * Runs the orphan removal on a temporary library seeded with emulators and games, then checks the
 * returned count and which ids remain, both in memory and after the database is reopened.
 */
#include "library/scan/orphan_games.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "library/model/test_support/temp_library.h"

namespace qn::scanner {
namespace {

class OrphanGames : public ::testing::Test, protected test::TempLibrary {
protected:
    OrphanGames() : TempLibrary("quarn-orphans") {}

    // Sorted, so the expected lists can be written alphabetically whatever order the store holds
    // its games in.
    std::vector<std::string> gameIds() {
        StoreLock lock(store.mutex);
        std::vector<std::string> ids;
        for (const Game& g : store.games) ids.push_back(g.id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

TEST_F(OrphanGames, GamesOfADeletedEmulatorGoAndTheRestStay) {
    test::seed(Store::instance(), Emulator{.id = "snes-emu", .name = "Emulator snes-emu"});
    test::seed(Store::instance(), Game{.id = "orphan-1", .title = "orphan-1", .emulatorIDString = "deleted-emu"});
    test::seed(Store::instance(), Game{.id = "orphan-2", .title = "orphan-2", .emulatorIDString = "deleted-emu"});
    test::seed(Store::instance(), Game{.id = "orphan-3", .title = "orphan-3", .emulatorIDString = "other-gone"});
    // no emulator at all: never an orphan
    test::seed(Store::instance(), Game{.id = "pc-game", .title = "pc-game"});
    // emulator ids match ignoring letter case
    test::seed(Store::instance(), Game{.id = "mario", .title = "mario", .emulatorIDString = "SNES-EMU"});
    // Two games share the unknown id deleted-emu and one names other-gone, which makes three;
    // mario stays because SNES-EMU finds snes-emu.
    EXPECT_EQ(removeOrphanGames(), 3);
    EXPECT_EQ(gameIds(), (std::vector<std::string>{"mario", "pc-game"}));

    // The deletions reached the database, not only the lists.
    Store::instance().close();
    std::string error;
    // Reopening reads the games back from the file, so a deletion made only in memory would show
    // up in the next comparison.
    ASSERT_TRUE(Store::instance().open(dir.file("GameLibrary.db"), error));
    EXPECT_EQ(gameIds(), (std::vector<std::string>{"mario", "pc-game"}));
    EXPECT_EQ(removeOrphanGames(), 0);
}

TEST_F(OrphanGames, ACleanLibraryChangesNothing) {
    test::seed(Store::instance(), Emulator{.id = "a", .name = "Emulator a"});
    test::seed(Store::instance(), Game{.id = "g", .title = "g", .emulatorIDString = "a"});
    // Read after seeding, so that only the call under test could move it; with no orphans that
    // call returns before it reaches the delete batch.
    const uint64_t counter = Store::instance().changeCounter;
    EXPECT_EQ(removeOrphanGames(), 0);
    EXPECT_EQ(Store::instance().changeCounter, counter);
}

}  // namespace
}  // namespace qn::scanner
