// A scan killed in the middle of its pass leaves the library exactly as it was before it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "library/scan/scanner.h"
#include "testing/killed_child.h"
#include "testing/temp_dir.h"

namespace qn::scanner {
namespace {

constexpr int kFolders = 4;
constexpr int kFilesPerFolder = 750;
constexpr int kKnownGames = 200;         // in the library before the scan, half of them stale
constexpr int kChangesBeforeKill = 1000;  // rows the scan has written when it is stopped

// Every row of the three tables, in one text, read through a connection of its own.
std::string dumpLibrary(const std::string& path) {
    sqlite3* db = nullptr;
    std::string dump;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return "cannot open";
    for (const char* table : {"emulators", "folders", "games"}) {
        const std::string sql = std::string("SELECT id, owner, json FROM ") + table + " ORDER BY id";
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            for (int column = 0; column < 3; ++column) {
                const unsigned char* text = sqlite3_column_text(statement, column);
                dump += text ? reinterpret_cast<const char*>(text) : "<null>";
                dump += '\t';
            }
            dump += '\n';
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return dump;
}

// Child: scans, and once the scan's transaction holds enough written rows, stops the scan inside
// it (the row hook runs on the scan's own thread), tells the parent and waits to be killed. A
// watcher thread polling for that moment could miss it on a busy machine: the scan may write
// every row and commit between two of its looks.
struct KillMoment {
    sqlite3* db = nullptr;
    int fd = -1;
    int changes = 0;
};

[[noreturn]] void runChild(const std::string& path, int fd) {
    Store& store = Store::instance();
    std::string error;
    if (!store.open(path, error)) _exit(2);
    // A small page cache spills the open transaction into the log file early, so the reopen
    // below has to tell committed pages from uncommitted ones.
    sqlite3_exec(store.db, "PRAGMA cache_size=16", nullptr, nullptr, nullptr);
    KillMoment moment{store.db, fd, 0};
    sqlite3_update_hook(
        store.db,
        [](void* data, int, const char*, const char*, sqlite3_int64) {
            KillMoment& at = *static_cast<KillMoment*>(data);
            if (++at.changes >= kChangesBeforeKill && !sqlite3_get_autocommit(at.db)) test::tellParentAndWait(at.fd);
        },
        &moment);
    scan();
    _exit(4);  // the scan finished without writing that many rows in one transaction
}

TEST(ScanKill, KilledScanLeavesTheLibraryAsBefore) {
    test::TempDir dir{"quarn-scan-kill"};
    const std::string path = dir.file("GameLibrary.db");
    {
        Store& store = Store::instance();
        std::string error;
        ASSERT_TRUE(store.open(path, error)) << error;
        for (int f = 0; f < kFolders; ++f) {
            const std::string id = "EMU-" + std::to_string(f);
            test::seed(store, Emulator{.id = id, .name = "Emulator " + std::to_string(f),
                                       .supportedFileTypesCSV = "sfc,cue,bin", .screenScraperSystemId = 4});
            const GameFolder& folder = test::seed(
                store, GameFolder{.id = "folder-" + std::to_string(f), .emulatorID = id,
                                  .folderPath = dir.file("tree/" + id)});
            for (int i = 0; i < kFilesPerFolder; ++i) {
                test::writeTestFile(folder.folderPath + "/Game " + std::to_string(i) + ".sfc", "");
            }
        }
        for (int i = 0; i < kKnownGames; ++i) {
            // Even ones are files of the tree (claimed by the scan), odd ones are gone (stale).
            test::seed(store, Game{.id = "known-" + std::to_string(i),
                                   .title = "Known " + std::to_string(i),
                                   .romPath = dir.file("tree/EMU-0/" + (i % 2 ? "Gone " : std::string("Game ")) +
                                                       std::to_string(i) + ".sfc"),
                                   .emulatorIDString = i % 2 ? "EMU-0" : ""});
        }
        store.close();
    }
    const std::string before = dumpLibrary(path);

    const test::KilledChild run = test::killWhenTold([&](int fd) { runChild(path, fd); }, [&] {
        EXPECT_GT(std::filesystem::file_size(path + "-wal"), 64u * 1024u);
    });
    ASSERT_TRUE(run.told) << "the child ended with status " << run.status;
    ASSERT_TRUE(run.killedBySigkill());

    EXPECT_EQ(dumpLibrary(path), before);

    // The same scan, left to finish, does change the library.
    Store& store = Store::instance();
    std::string error;
    ASSERT_TRUE(store.open(path, error)) << error;
    const ScanResult result = scan();
    store.close();
    EXPECT_EQ(result.added, kFolders * kFilesPerFolder - kKnownGames / 2);
    EXPECT_EQ(result.updated, kKnownGames / 2);
    EXPECT_EQ(result.removedNested, kKnownGames / 2);
    EXPECT_NE(dumpLibrary(path), before);
}

}  // namespace
}  // namespace qn::scanner
