// A process killed while it writes a batch leaves the library with all of the batch or none.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "library/model/store.h"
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

// In the child: writes the batch and tells the parent through the pipe once the batch holds
// `signalAfter` games (or once it committed, for -1), then waits to be killed.
[[noreturn]] void runChild(const std::string& path, int signalAfter, int fd) {
    Store store;
    std::string error;
    if (!store.open(path, error)) _exit(2);
    // A small page cache spills the open batch into the log file early (the store's own cache
    // would hold all of it until the commit).
    sqlite3_exec(store.db, "PRAGMA cache_size=16", nullptr, nullptr, nullptr);
    auto tell = [&] {
        const char byte = 'x';
        if (write(fd, &byte, 1) != 1) _exit(3);
        for (;;) pause();
    };
    store.batch([&] {
        for (int i = 0; i < kBatch; ++i) {
            if (!store.upsertGame(bulkGame("batch-" + std::to_string(i)))) _exit(4);
            if (i + 1 == signalAfter) tell();
        }
    });
    tell();
    _exit(0);
}

TEST(StoreCrash, KilledProcessLeavesAllOrNoneOfTheBatch) {
    struct Case {
        const char* name;
        int signalAfter;  // games written when the kill comes; -1: after the commit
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

        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            runChild(path, c.signalAfter, pipeFds[1]);
        }
        close(pipeFds[1]);
        char byte = 0;
        const bool told = read(pipeFds[0], &byte, 1) == 1;
        close(pipeFds[0]);
        if (c.signalAfter > 0) {
            // Part of the uncommitted batch has already spilled into the log file, so the
            // reopen below really has to tell committed from uncommitted pages.
            EXPECT_GT(std::filesystem::file_size(path + "-wal"), 1u << 20);
        }
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(told) << "the child ended early with status " << status;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        Store store;
        std::string error;
        ASSERT_TRUE(store.open(path, error)) << error;
        std::lock_guard<StoreMutex> lock(store.mutex);
        EXPECT_EQ(static_cast<int>(store.games.size()), c.expectedGames);
        for (int i = 0; i < kCommitted; ++i) {
            ASSERT_NE(store.findGame("kept-" + std::to_string(i)), nullptr);
        }
        store.close();
    }
}

}  // namespace
}  // namespace qn
