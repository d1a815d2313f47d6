// Another program changing a library's page size (the only way there is: `PRAGMA page_size` and a
// VACUUM, with a rollback journal) and killed at one of its writes: a hot "GameLibrary.db-journal"
// lies beside a file half rewritten in the new layout. SQLite lays the journal back before it reads
// the file, and so must every judgement of the file: the start opens it whole, a page scan reads
// the pages as SQLite would, and a rebuild leaves no journal beside a file it does not belong to.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "library/model/library_rebuild.h"
#include "library/model/loose_rows.h"
#include "library/model/query_number.h"
#include "library/model/store.h"
#include "library/model/test_support/damaged_library.h"
#include "testing/quiet_program.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

namespace fs = std::filesystem;

constexpr int kWrittenGames = 4000;
constexpr int kRemovedGames = 1000;  // by the sqlite3 program, their freed pages left as they were
constexpr int kKillPoints = 13;      // spread over its writes to the file and its journal, first and last among them

std::string changePageSize(int pageSize) {
    return "PRAGMA journal_mode=DELETE; PRAGMA page_size=" + std::to_string(pageSize) + "; VACUUM;";
}

// Which of the sqlite3 program's writes (pwrite64, as SQLite writes the file, its journal and its
// temporary file; numbered from 1) go to the file or its journal while it changes the page size of
// a copy of the library, as strace sees them.
std::vector<int> writesToTheFile(const std::string& library, int pageSize, const std::string& folder) {
    const std::string copy = folder + "/counted.db";
    const std::string trace = folder + "/counted.trace";
    fs::copy_file(library, copy);
    std::vector<int> writes;
    if (test::runQuiet({"strace", "-f", "-qq", "-y", "-o", trace, "-e", "trace=pwrite64", "sqlite3", copy,
             changePageSize(pageSize)}) == 0) {
        std::istringstream lines(test::readTestFile(trace));
        int number = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("pwrite64(") == std::string::npos) continue;
            ++number;
            if (line.find(copy + ">") != std::string::npos || line.find(copy + "-journal>") != std::string::npos) {
                writes.push_back(number);
            }
        }
    }
    fs::remove(copy);
    fs::remove(trace);
    return writes;
}

std::set<std::string> gameIds(Store& store) {
    StoreLock lock(store.mutex);
    std::set<std::string> ids;
    for (const Game& game : store.games) ids.insert(game.id);
    return ids;
}

std::string integrity(const std::string& library) {
    sqlite3* db = nullptr;
    std::string result = "not opened";
    if (sqlite3_open_v2(library.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
            sqlite3_step(check) == SQLITE_ROW) {
            result = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        }
        sqlite3_finalize(check);
    }
    sqlite3_close_v2(db);
    return result;
}

class PageSizeChangeKilled : public ::testing::TestWithParam<int> {};

TEST_P(PageSizeChangeKilled, TheJournalIsLaidBackBeforeAnyJudgementAndNeverLeftBesideTheRebuiltFile) {
    const int pageSize = GetParam();
    test::TempDir dir("quarn-vacuum-killed");
    const std::string written = dir.file("written.db");
    std::string why;
    ASSERT_TRUE(test::writeWholeLibrary(written, kWrittenGames, why)) << why;
    std::set<std::string> kept;
    for (int i = kRemovedGames; i < kWrittenGames; ++i) kept.insert("game-" + std::to_string(i));
    ASSERT_EQ(test::runQuiet({"sqlite3", written,
                   "PRAGMA secure_delete=OFF; DELETE FROM games WHERE CAST(substr(id, 6) AS INTEGER) < " +
                       std::to_string(kRemovedGames)}),
              0)
        << "the sqlite3 program (Debian's sqlite3 package) is needed";
    const std::vector<int> writes = writesToTheFile(written, pageSize, dir.path());
    ASSERT_GT(writes.size(), static_cast<size_t>(kKillPoints))
        << "strace (Debian's strace package) is needed to count the program's writes";

    int hotJournals = 0;
    for (int point = 0; point < kKillPoints; ++point) {
        const int killedAt = writes[static_cast<size_t>(point) * (writes.size() - 1) / (kKillPoints - 1)];
        SCOPED_TRACE("killed at write " + std::to_string(killedAt) + " of " + std::to_string(writes.back()));
        const std::string folder = dir.file("at-" + std::to_string(killedAt));
        fs::create_directory(folder);
        const std::string library = folder + "/GameLibrary.db";
        fs::copy_file(written, library);
        test::runQuiet({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=pwrite64", "-e",
             "inject=pwrite64:signal=SIGKILL:when=" + std::to_string(killedAt), "sqlite3", library,
             changePageSize(pageSize)});
        hotJournals += fs::exists(library + "-journal") && fs::file_size(library + "-journal") > 0;

        // Read page by page, the copy rolled back as SQLite would roll the file back.
        EXPECT_EQ(gamesOnPages(library, folder + "/scan.db"), kept.size());

        settleUnfinishedRebuild(library);
        Store store;
        LibraryError error;
        ASSERT_TRUE(store.open(library, error)) << error.text();
        {
            StoreLock lock(store.mutex);
            EXPECT_FALSE(store.damage().has_value()) << "a library SQLite reads whole is told damaged";
        }
        EXPECT_EQ(gameIds(store), kept);
        EXPECT_EQ(integrity(library), "ok");

        // A journal SQLite left as it was (one it did not take for its own: its header not yet
        // written) goes with the damaged file's copy.
        const bool journalLeft = fs::exists(library + "-journal") && fs::file_size(library + "-journal") > 0;
        const LibraryRebuild rebuilt = rebuildLibrary(store, std::time(nullptr));
        ASSERT_TRUE(rebuilt.rebuilt) << rebuilt.error.text();
        EXPECT_EQ(fs::exists(rebuilt.damagedCopy + "-journal"), journalLeft);
        EXPECT_EQ(rebuilt.gamesSaved, kept.size());
        EXPECT_EQ(gameIds(store), kept);
        store.close();
        EXPECT_FALSE(fs::exists(library + "-journal")) << "a journal lies beside the rebuilt file";
        EXPECT_EQ(integrity(library), "ok");
        Store reopened;
        ASSERT_TRUE(reopened.open(library, error)) << error.text();
        EXPECT_EQ(gameIds(reopened), kept);
        fs::remove_all(folder);
    }
    EXPECT_GT(hotJournals, kKillPoints / 2) << "the kills left few journals to lay back";
}

INSTANTIATE_TEST_SUITE_P(ToPagesOf, PageSizeChangeKilled, ::testing::Values(65536, 1024),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace qn
