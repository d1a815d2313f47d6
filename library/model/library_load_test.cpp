#include "library/model/library_load.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "testing/gate.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

constexpr size_t kGames = 3000;

class LibraryLoad : public ::testing::Test {
protected:
    void SetUp() override {
        Store writer;
        std::string error;
        ASSERT_TRUE(writer.open(path, error)) << error;
        test::seed(writer, Emulator{.id = "snes"});
        writer.batch([&] {
            for (size_t i = 0; i < kGames; ++i) {
                test::seed(writer, Game{.id = "g" + std::to_string(i), .title = "Game " + std::to_string(i),
                                        .emulatorIDString = "snes"});
            }
        });
        writer.close();
        ASSERT_TRUE(store.open(path, error, Store::Load::Later)) << error;
    }
    void TearDown() override {
        // The job is done with the store once its lock is free again.
        StoreLock lock(store.mutex);
        store.close();
    }

    // Whether the lock is free now; the lists' size at that moment.
    std::optional<size_t> gamesIfFree() {
        StoreLock lock(store.mutex, std::try_to_lock);
        if (!lock.ownsLock()) return std::nullopt;
        return store.games.size();
    }

    test::TempDir dir{"quarn-library-load"};
    std::string path = dir.file("GameLibrary.db");
    Store store;
};

TEST_F(LibraryLoad, NobodySeesTheLibraryUntilItIsWholeAndTheChangesAfterItAreMade) {
    test::Gate gate;
    std::atomic<size_t> seenByAfterLoad{0};
    const JobHandle load = startLibraryLoad(store, [&] {
        seenByAfterLoad = store.games.size();
        gate.wait();
    });
    // The job holds the lock from before the call returned, through the changes after the load.
    EXPECT_FALSE(gamesIfFree());
    ASSERT_TRUE(gate.waitArrival());
    EXPECT_EQ(seenByAfterLoad, kGames);
    EXPECT_FALSE(gamesIfFree());
    gate.open();
    load.wait();
    EXPECT_EQ(gamesIfFree(), kGames);
    StoreLock lock(store.mutex);
    EXPECT_EQ(store.emulators.size(), 1u);
    EXPECT_NE(store.findGame("g2999"), nullptr);
}

TEST_F(LibraryLoad, AStoppedLoadLeavesNothingHalfRead) {
    std::atomic<bool> afterLoadRan{false};
    const JobHandle load = startLibraryLoad(store, [&] { afterLoadRan = true; });
    load.cancel();
    load.wait();
    const std::optional<size_t> games = gamesIfFree();
    ASSERT_TRUE(games);
    // Stopped in time or not, the lists are all or nothing, and only a whole library is changed.
    if (*games == 0) {
        EXPECT_FALSE(afterLoadRan);
    } else {
        EXPECT_EQ(*games, kGames);
        EXPECT_TRUE(afterLoadRan);
    }
    StoreLock lock(store.mutex);
    store.load();
    EXPECT_EQ(store.games.size(), kGames);
}

}  // namespace
}  // namespace qn
