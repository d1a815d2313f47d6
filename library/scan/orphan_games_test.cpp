#include "library/scan/orphan_games.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "library/model/store.h"
#include "testing/temp_dir.h"

namespace qn::scanner {
namespace {

class OrphanGames : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Store::instance().open(dir.file("GameLibrary.db"), error)) << error;
    }
    void TearDown() override { Store::instance().close(); }

    static void addEmulator(const std::string& id) {
        Emulator e;
        e.id = id;
        e.name = "Emulator " + id;
        ASSERT_TRUE(Store::instance().upsertEmulator(e));
    }
    static void addGame(const std::string& id, const std::string& emulatorId) {
        Game g;
        g.id = id;
        g.title = id;
        g.emulatorIDString = emulatorId;
        ASSERT_TRUE(Store::instance().upsertGame(g));
    }
    static std::vector<std::string> gameIds() {
        Store& store = Store::instance();
        std::lock_guard<StoreMutex> lock(store.mutex);
        std::vector<std::string> ids;
        for (const Game& g : store.games) ids.push_back(g.id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    qn::test::TempDir dir;
};

TEST_F(OrphanGames, GamesOfADeletedEmulatorGoAndTheRestStay) {
    addEmulator("snes-emu");
    addGame("orphan-1", "deleted-emu");
    addGame("orphan-2", "deleted-emu");
    addGame("orphan-3", "other-gone");
    addGame("pc-game", "");               // no emulator at all: never an orphan
    addGame("mario", "SNES-EMU");         // emulator ids match ignoring letter case
    EXPECT_EQ(removeOrphanGames(), 3);
    EXPECT_EQ(gameIds(), (std::vector<std::string>{"mario", "pc-game"}));

    // The deletions reached the database, not only the lists.
    Store::instance().close();
    std::string error;
    ASSERT_TRUE(Store::instance().open(dir.file("GameLibrary.db"), error));
    EXPECT_EQ(gameIds(), (std::vector<std::string>{"mario", "pc-game"}));
    EXPECT_EQ(removeOrphanGames(), 0);
}

TEST_F(OrphanGames, ACleanLibraryChangesNothing) {
    addEmulator("a");
    addGame("g", "a");
    const uint64_t counter = Store::instance().changeCounter;
    EXPECT_EQ(removeOrphanGames(), 0);
    EXPECT_EQ(Store::instance().changeCounter, counter);
}

}  // namespace
}  // namespace qn::scanner
