// A process killed while it writes a batch leaves the library with all of the batch or none.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "library/model/store.h"
#include "testing/killed_child.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

constexpr int kCommitted = 100;
constexpr int kBatch = 20000;

Game bulkGame(const std::string& id) {
    Game g;
    g.id = id;
    g.title = "A game title long enough to fill pages " + id;
    g.romPath = "/media/games/some/folder/" + id + ".rom";
    g.coverImageOptions = {"https://covers.example.invalid/" + id + ".png"};
    return g;
}

// Tells the parent through the pipe, then waits to be killed.
// In the child: writes the batch and tells the parent once the batch wrote the rows of
// `signalAfter` games (or once it committed, for -1).
[[noreturn]] void runChild(const std::string& path, int signalAfter, int fd) {
    Store store;
    std::string error;
    if (!store.open(path, error)) _exit(2);
    // A small page cache spills the open batch into the log file early (the store's own cache
    // would hold all of it until the commit).
    sqlite3_exec(store.db, "PRAGMA cache_size=16", nullptr, nullptr, nullptr);
    // Counted as SQLite writes them: the store may write a batch's rows when the batch ends.
    struct Rows {
        int written = 0;
        int signalAfter;
        int fd;
    } rows{0, signalAfter, fd};
    sqlite3_update_hook(
        store.db,
        [](void* context, int, const char*, const char*, sqlite3_int64) {
            Rows& r = *static_cast<Rows*>(context);
            if (++r.written == r.signalAfter) test::tellParentAndWait(r.fd);
        },
        &rows);
    store.batch([&] {
        for (int i = 0; i < kBatch; ++i) {
            if (!store.upsertGame(bulkGame("batch-" + std::to_string(i)))) _exit(4);
        }
    });
    test::tellParentAndWait(fd);
}

TEST(StoreCrash, KilledProcessLeavesAllOrNoneOfTheBatch) {
    struct Case {
        const char* name;
        int signalAfter;  // game rows written when the kill comes; -1: after the commit
        int expectedGames;
    };
    for (const Case& c : {Case{"mid-batch", kBatch * 3 / 4, kCommitted}, Case{"after commit", -1, kCommitted + kBatch}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir{"quarn-store-crash"};
        const std::string path = dir.file("GameLibrary.db");
        {
            Store store;
            std::string error;
            ASSERT_TRUE(store.open(path, error)) << error;
            ASSERT_TRUE(store.batch([&] {
                for (int i = 0; i < kCommitted; ++i) store.upsertGame(bulkGame("kept-" + std::to_string(i)));
            }));
            store.close();
        }

        const test::KilledChild run = test::killWhenTold([&](int fd) { runChild(path, c.signalAfter, fd); }, [&] {
            if (c.signalAfter > 0) {
                // Part of the uncommitted batch has already spilled into the log file, so the
                // reopen below really has to tell committed from uncommitted pages.
                EXPECT_GT(std::filesystem::file_size(path + "-wal"), 1u << 20);
            }
        });
        ASSERT_TRUE(run.told) << "the child ended early with status " << run.status;
        ASSERT_TRUE(run.killedBySigkill());

        Store store;
        std::string error;
        ASSERT_TRUE(store.open(path, error)) << error;
        StoreLock lock(store.mutex);
        EXPECT_EQ(static_cast<int>(store.games.size()), c.expectedGames);
        for (int i = 0; i < kCommitted; ++i) {
            ASSERT_NE(store.findGame("kept-" + std::to_string(i)), nullptr);
        }
        store.close();
    }
}

}  // namespace
}  // namespace qn
