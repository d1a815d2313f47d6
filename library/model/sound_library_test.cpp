// Whole libraries the checks at open once took for damaged, made the ways a user's library comes
// to be so: a mass removal whose log a kill left unfolded, and games another SQLite writer removed
// with SQLite's defaults (its freed pages keep their old rows). Each opens as it is, holds exactly
// the games it holds, and a rebuild of it brings back none of the removed ones.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "library/model/library_rebuild.h"
#include "library/model/query_number.h"
#include "foundation/byte_order.h"
#include "library/model/sqlite_file_format.h"
#include "library/model/store.h"
#include "library/model/test_support/damaged_library.h"
#include "library/model/test_support/page_rows.h"
#include "testing/killed_child.h"
#include "testing/quiet_program.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

namespace fs = std::filesystem;

std::string gameId(int i) { return "game-" + std::to_string(i); }

// Opens the library as a start does and checks that it is whole with exactly the games of `kept`
// (indexes); then rebuilds it and checks the same of the new file.
void opensWholeAndRebuildsWith(const std::string& library, const std::set<int>& kept) {
    settleUnfinishedRebuild(library);
    Store store;
    LibraryError error;
    ASSERT_TRUE(store.open(library, error)) << error.text();
    {
        StoreLock lock(store.mutex);
        EXPECT_FALSE(store.damage().has_value()) << "a whole library is told damaged";
        EXPECT_EQ(store.games.size(), kept.size());
        EXPECT_TRUE(store.upsertGame(Game{.id = "new", .romPath = "/new"})) << "a whole library takes changes";
        EXPECT_TRUE(store.deleteGame("new"));
    }
    const LibraryRebuild rebuilt = rebuildLibrary(store, std::time(nullptr));
    ASSERT_TRUE(rebuilt.rebuilt) << rebuilt.error.text();
    EXPECT_EQ(rebuilt.gamesSaved, kept.size()) << "removed games came back";
    StoreLock lock(store.mutex);
    size_t removedBack = 0;
    for (const Game& game : store.games) {
        const int index = std::stoi(game.id.substr(5));
        removedBack += kept.count(index) == 0;
    }
    EXPECT_EQ(removedBack, 0u);
    EXPECT_EQ(store.games.size(), kept.size());
    store.close();
}

struct MassRemoval {
    int games;
    int removed;
};

void PrintTo(const MassRemoval& c, std::ostream* out) { *out << c.removed << " of " << c.games << " games removed"; }

class KilledAfterAMassRemoval : public ::testing::TestWithParam<MassRemoval> {};

// "Clear Games for" removes the games of one emulator in one batch; the process is killed (a crash,
// an OOM kill, a power cut) before SQLite folds the log into the file, which it does only once the
// log has grown to about 4 MB.
TEST_P(KilledAfterAMassRemoval, TheNextStartHoldsWhatWasLeftAndARebuildBringsNothingBack) {
    const MassRemoval c = GetParam();
    test::TempDir dir("quarn-mass-removal");
    const std::string library = dir.file("GameLibrary.db");
    std::string why;
    ASSERT_TRUE(test::writeWholeLibrary(library, c.games, why)) << why;

    const test::KilledChild child = test::killWhenTold([&](int fd) {
        Store store;
        std::string failed;
        if (!store.open(library, failed)) _exit(2);
        std::vector<std::string> ids;
        for (int i = 0; i < c.removed; ++i) ids.push_back(gameId(i));
        if (!store.deleteGames(ids)) _exit(3);
        test::tellParentAndWait(fd);
    });
    ASSERT_TRUE(child.told);
    ASSERT_TRUE(child.killedBySigkill());
    ASSERT_GT(fs::file_size(library + "-wal"), 0u) << "the removal is only in the log, as a kill leaves it";

    std::set<int> kept;
    for (int i = c.removed; i < c.games; ++i) kept.insert(i);
    opensWholeAndRebuildsWith(library, kept);
}

INSTANTIATE_TEST_SUITE_P(AsFound, KilledAfterAMassRemoval,
                         ::testing::Values(MassRemoval{1000, 600}, MassRemoval{4000, 3000}, MassRemoval{20000, 12000}),
                         [](const auto& info) {
                             return std::to_string(info.param.removed) + "Of" + std::to_string(info.param.games);
                         });

// Runs the sqlite3 program on the file with one statement; whether it succeeded.
bool sqliteProgram(const std::string& file, const std::string& sql) { return test::runQuiet({"sqlite3", file, sql}) == 0; }

// A library written by the store, most of whose games another program removed with SQLite's
// defaults, as every SQLite writer (and this program's earlier builds) leaves a file: the pages it
// freed keep their old rows.
TEST(GamesRemovedElsewhere, StayRemovedAtTheNextStartAndInARebuild) {
    constexpr int kWrittenGames = 4000;
    constexpr int kRemovedElsewhere = 3000;
    test::TempDir dir("quarn-removed-elsewhere");
    const std::string library = dir.file("GameLibrary.db");
    std::string why;
    ASSERT_TRUE(test::writeWholeLibrary(library, kWrittenGames, why)) << why;
    // Every fourth game stays.
    std::set<int> kept;
    for (int i = 0; i < kWrittenGames; i += 4) kept.insert(i);
    ASSERT_TRUE(sqliteProgram(library, "PRAGMA secure_delete=OFF; "
                                       "DELETE FROM games WHERE CAST(substr(id, 6) AS INTEGER) % 4 != 0"))
        << "the sqlite3 program (Debian's sqlite3 package) is needed";
    ASSERT_FALSE(fs::exists(library + "-wal"));

    // The removed games' rows are still on the file's pages, as the program left them.
    size_t removedOnPages = 0;
    for (const test::PageRow& row : test::rowsOnPages(test::readTestFile(library))) {
        if (row.values.size() == 3 && row.values[0] && row.values[0]->rfind("game-", 0) == 0) {
            removedOnPages += kept.count(std::stoi(row.values[0]->substr(5))) == 0;
        }
    }
    ASSERT_GT(removedOnPages, static_cast<size_t>(kRemovedElsewhere / 2)) << "the removal left no old rows to mistake";

    opensWholeAndRebuildsWith(library, kept);
}

// Damage to the list of free pages alone, as a torn write of a trunk page or of the header leaves
// it: the tables and their indexes read whole, and the pages the list no longer names still hold
// the rows removed from them.
enum class FreeListDamage { None, TrunkZeroed, FirstTrunkZeroed, FirstTrunkPastTheEnd, TrunkCountZeroed };

struct FreeListCase {
    FreeListDamage damage;
    bool removedRowsZeroed;  // the remover wrote its freed pages over (secure_delete): the control
};

void PrintTo(const FreeListCase& c, std::ostream* out) {
    static const char* const kNames[] = {"none", "trunk zeroed", "first trunk zeroed", "first trunk past the end",
                                         "trunk's count zeroed"};
    *out << kNames[static_cast<int>(c.damage)] << (c.removedRowsZeroed ? ", removed rows zeroed" : "");
}

// Damages the list of free pages of the file's bytes (pages of 4096 bytes); false when it has none.
bool damageFreeList(std::string& bytes, FreeListDamage damage) {
    unsigned char* file = reinterpret_cast<unsigned char*>(bytes.data());
    const uint32_t trunk = bigEndian32(file + sqlite_file::kFirstTrunkAt);
    const size_t pages = bytes.size() / 4096;
    if (trunk < 2 || trunk > pages) return false;
    unsigned char* trunkPage = file + static_cast<size_t>(trunk - 1) * 4096;
    switch (damage) {
        case FreeListDamage::None:
            break;
        case FreeListDamage::TrunkZeroed:
            std::fill(trunkPage, trunkPage + 4096, 0);
            break;
        case FreeListDamage::FirstTrunkZeroed:
            putBigEndian32(file + sqlite_file::kFirstTrunkAt, 0);
            break;
        case FreeListDamage::FirstTrunkPastTheEnd:
            putBigEndian32(file + sqlite_file::kFirstTrunkAt, static_cast<uint32_t>(pages + 1000));
            break;
        case FreeListDamage::TrunkCountZeroed:
            putBigEndian32(trunkPage + sqlite_file::kTrunkLeafCountAt, 0);
            break;
    }
    return true;
}

class FreeListDamagedAfterARemovalElsewhere : public ::testing::TestWithParam<FreeListCase> {};

// 17,000 of 20,000 games removed by the sqlite3 program with SQLite's defaults, then one small
// damage to the list of free pages: the library opens whole with its 3,000 games, and a rebuild
// of it holds exactly those.
TEST_P(FreeListDamagedAfterARemovalElsewhere, HidesNoGameAndBringsNoRemovedOneBack) {
    const FreeListCase c = GetParam();
    constexpr int kWrittenGames = 20000;
    test::TempDir dir("quarn-free-list");
    const std::string library = dir.file("GameLibrary.db");
    std::string why;
    ASSERT_TRUE(test::writeWholeLibrary(library, kWrittenGames, why)) << why;
    // Three games of every twenty stay.
    std::set<int> kept;
    for (int i = 0; i < kWrittenGames; ++i) {
        if (i % 20 < 3) kept.insert(i);
    }
    const std::string removal = std::string("PRAGMA secure_delete=") + (c.removedRowsZeroed ? "ON" : "OFF") +
                                "; DELETE FROM games WHERE CAST(substr(id, 6) AS INTEGER) % 20 >= 3";
    ASSERT_TRUE(sqliteProgram(library, removal)) << "the sqlite3 program (Debian's sqlite3 package) is needed";
    std::string bytes = test::readTestFile(library);
    ASSERT_TRUE(damageFreeList(bytes, c.damage)) << "the removal freed no pages";
    test::writeTestFile(library, bytes);

    size_t removedOnPages = 0;
    for (const test::PageRow& row : test::rowsOnPages(bytes)) {
        if (row.values.size() == 3 && row.values[0] && row.values[0]->rfind("game-", 0) == 0) {
            removedOnPages += kept.count(std::stoi(row.values[0]->substr(5))) == 0;
        }
    }
    if (c.removedRowsZeroed) {
        ASSERT_EQ(removedOnPages, 0u);
    } else {
        ASSERT_GT(removedOnPages, 5000u) << "the removal left too few old rows to mistake";
    }

    opensWholeAndRebuildsWith(library, kept);
}

std::vector<FreeListCase> freeListCases() {
    std::vector<FreeListCase> cases;
    for (const bool zeroed : {false, true}) {
        for (const FreeListDamage damage :
             {FreeListDamage::None, FreeListDamage::TrunkZeroed, FreeListDamage::FirstTrunkZeroed,
              FreeListDamage::FirstTrunkPastTheEnd, FreeListDamage::TrunkCountZeroed}) {
            cases.push_back({damage, zeroed});
        }
    }
    return cases;
}

std::string freeListCaseName(const FreeListCase& c) {
    static const char* const kNames[] = {"Whole", "TrunkZeroed", "FirstTrunkZeroed", "FirstTrunkPastTheEnd",
                                         "TrunkCountZeroed"};
    return std::string(kNames[static_cast<int>(c.damage)]) + (c.removedRowsZeroed ? "_RemovedRowsZeroed" : "");
}

INSTANTIATE_TEST_SUITE_P(AsFound, FreeListDamagedAfterARemovalElsewhere, ::testing::ValuesIn(freeListCases()),
                         [](const auto& info) { return freeListCaseName(info.param); });

}  // namespace
}  // namespace qn
