// Library files damaged the ways they were found: written through the store, then their first
// page, its schema, the header's page size, the leaves of the games table or the file's length
// damaged. Each is told once as damage when it loads, is not written to meanwhile, and its rebuild
// saves every game still on a page that can be read, counting only games that load. And a sample
// of randomly damaged files, each of whose starts tells the damage or loads every whole row, and
// each of whose rebuilds saves every whole row.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/paths.h"
#include "library/model/file_pages.h"
#include "library/model/library_rebuild.h"
#include "library/model/query_number.h"
#include "library/model/sqlite_file_format.h"
#include "library/model/store.h"
#include "library/model/test_support/damaged_library.h"
#include "library/model/test_support/page_rows.h"
#include "testing/quiet_program.h"
#include "testing/small_volume.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

using test::FileDamage;

struct DamageCase {
    FileDamage damage;
    int games;
    size_t leastLoaded;  // games the start's load still reads
    size_t leastSaved;   // games the rebuild saves
};

class DamagedFile : public ::testing::TestWithParam<DamageCase> {
protected:
    test::TempDir dir{"quarn-damaged-file"};
    std::string library = dir.file("GameLibrary.db");
};

TEST_P(DamagedFile, IsToldOnceNotWrittenAndRebuiltWithEveryGameThatLoads) {
    const DamageCase c = GetParam();
    std::string why;
    ASSERT_TRUE(test::writeLibraryDamaged(library, c.games, c.damage, why)) << why;
    const std::string damaged = test::readTestFile(library);

    Store store;
    int told = 0;
    store.setDamageHandler([&](const LibraryDamage&) { ++told; });
    LibraryError error;
    ASSERT_TRUE(store.open(library, error)) << "a damaged library is opened to be told and rebuilt: " << error.text();
    size_t loaded = 0;
    {
        StoreLock lock(store.mutex);
        ASSERT_TRUE(store.damage().has_value());
        loaded = store.games.size();
        EXPECT_EQ(store.damage()->gamesRead, loaded);
        EXPECT_GE(loaded, c.leastLoaded);
        // Nothing is written into it: not a new table, not a kept value.
        EXPECT_FALSE(store.upsertGame(Game{.id = "new", .romPath = "/new"}));
    }
    EXPECT_EQ(told, 1);
    store.close();
    EXPECT_TRUE(test::readTestFile(library) == damaged) << "the damaged file is as it was found";

    ASSERT_TRUE(store.open(library, error)) << error.text();
    const LibraryRebuild rebuilt = rebuildLibrary(store, std::time(nullptr));
    ASSERT_TRUE(rebuilt.rebuilt) << rebuilt.error.text();
    EXPECT_GE(rebuilt.gamesSaved, c.leastSaved);
    EXPECT_GE(rebuilt.gamesSaved, loaded);
    EXPECT_EQ(rebuilt.gamesSaved, rebuilt.gamesRead);
    EXPECT_LE(rebuilt.gamesHeld(), static_cast<size_t>(c.games));
    // A file that ends early says so; a page size read wrongly counts no page missing.
    EXPECT_EQ(rebuilt.missingPages > 0, c.damage == FileDamage::CutShort);
    StoreLock lock(store.mutex);
    EXPECT_FALSE(store.damage().has_value());
    // "Saved N games" is what the new file loads, each game as it was written.
    EXPECT_EQ(store.games.size(), rebuilt.gamesSaved);
    for (const Game& game : store.games) {
        EXPECT_EQ(game.id, "game-" + std::to_string(game.sortOrder));
        EXPECT_EQ(game.emulatorIDString, "snes");
    }
    EXPECT_NE(store.findEmulator("snes"), nullptr);
    EXPECT_TRUE(store.upsertGame(Game{.id = "new", .romPath = "/new"}));
    // Edits find each game's own row: none is written twice.
    for (size_t i = 0; i < store.games.size(); i += 97) {
        Game edited = store.games[i];
        edited.title += " (edited)";
        EXPECT_TRUE(store.upsertGame(edited));
    }
    EXPECT_EQ(queryNumber(store.db, "SELECT count(*) FROM games NOT INDEXED"),
              queryNumber(store.db, "SELECT count(DISTINCT id) FROM games NOT INDEXED"));
    // Every row of the new file loads: none is skipped as unreadable at every start for good. The
    // garbled one stays in the damaged file, and the rebuild says so.
    EXPECT_EQ(queryNumber(store.db, "SELECT count(*) FROM games"), static_cast<int64_t>(store.games.size()));
    const bool garbled = c.damage == FileDamage::GarbledId || c.damage == FileDamage::GarbledIdOfNoGame;
    if (garbled) EXPECT_EQ(rebuilt.entriesLeftOut, 1u);
    store.close();
    EXPECT_TRUE(test::readTestFile(rebuilt.damagedCopy) == damaged) << "the damaged file is kept as it was";
}

// Where each was found: the start that loaded for ever (a leaf whose cells are out of order, half
// the file zeroed, a copy cut short), the lost first page (overwritten, its schema zeroed, a torn
// header byte), an empty schema over the tables, a header page size that is not the pages', leaves
// that keep their marker with an absurd cell count; a game's id garbled into a later game's, which
// made every rebuild fail, or into an id no game has, which every rebuilt library kept and every
// start then skipped as unreadable; a list of tables that SQLite reads without a complaint but that
// leads to no games (a table's first page taken from another table, the list cut short, a column's
// name), which showed an empty library and had new tables written into the file; a flipped bit in
// the header's schema format, which had the file refused; the pointers to the further pages of
// long rows damaged, whose rebuild took 13-21 times a clean one; a live leaf on the list of free
// pages, whose games the rebuild dropped; an index of ids that lost entries, after which an edit
// wrote a second row for one game; a byte of a row's rowid, after which the rebuild left out the
// whole rows after it on its page; two leaves of the index of ids swapped, never told; and a row's
// length grown past what SQLite reads, which ended the start's read at it and failed the rebuild as
// a file too large for the system.
INSTANTIATE_TEST_SUITE_P(
    Found, DamagedFile,
    ::testing::Values(DamageCase{FileDamage::CellsOutOfOrder, 1000, 950, 950},
                      DamageCase{FileDamage::SecondHalfZeroed, 1000, 400, 400},
                      DamageCase{FileDamage::CutShort, 1000, 500, 500},
                      DamageCase{FileDamage::FirstPage, 2000, 0, 2000},
                      DamageCase{FileDamage::Schema, 2000, 0, 2000}, DamageCase{FileDamage::EmptySchema, 2000, 0, 2000},
                      DamageCase{FileDamage::SmallPageSize, 2000, 0, 2000},
                      DamageCase{FileDamage::LargePageSize, 1000, 0, 1000},
                      DamageCase{FileDamage::PageSizeByte, 2000, 0, 2000},
                      DamageCase{FileDamage::PayloadByte, 2000, 0, 2000},
                      DamageCase{FileDamage::AbsurdCellCounts, 3000, 2000, 2000},
                      // Every whole row is saved: all but the garbled one, every game on a page
                      // the list of free pages names, all but the long rows whose further pages
                      // are lost.
                      DamageCase{FileDamage::GarbledId, 2000, 0, 1999},
                      DamageCase{FileDamage::GarbledIdOfNoGame, 2000, 0, 1999},
                      DamageCase{FileDamage::TablesRootShared, 2000, 0, 2000},
                      DamageCase{FileDamage::TablesCut, 2000, 0, 2000},
                      DamageCase{FileDamage::ColumnNameBit, 2000, 0, 2000},
                      DamageCase{FileDamage::SchemaFormatBit, 2000, 0, 2000},
                      DamageCase{FileDamage::OverflowPointers, 2000, 1900, 1900},
                      DamageCase{FileDamage::FreeListNamesLeaf, 2000, 1700, 1800},
                      DamageCase{FileDamage::IdIndexCut, 2000, 2000, 2000},
                      DamageCase{FileDamage::RowIdGrown, 2000, 1900, 2000},
                      DamageCase{FileDamage::IdIndexLeavesSwapped, 2000, 2000, 2000},
                      DamageCase{FileDamage::RowLengthHuge, 2000, 1999, 1999}),
    [](const auto& info) { return std::string(test::fileDamageName(info.param.damage)); });

// A library kept on another drive, linked from the data folder: the rebuild replaces the file the
// link leads to and keeps the damaged one beside it; the link stays a link.
TEST(DamagedFile, ALinkedLibraryIsRebuiltWhereTheLinkLeads) {
    test::TempDir data("quarn-linked-library");
    test::TempDir elsewhere("quarn-library-drive");
    const std::string real = elsewhere.file("Library.db");
    std::string why;
    ASSERT_TRUE(test::writeLibraryDamaged(real, 1000, FileDamage::FirstPage, why)) << why;
    const std::string link = data.file("GameLibrary.db");
    std::filesystem::create_symlink(real, link);

    Store store;
    LibraryError error;
    ASSERT_TRUE(store.open(link, error)) << error.text();
    const LibraryRebuild rebuilt = rebuildLibrary(store, std::time(nullptr));
    ASSERT_TRUE(rebuilt.rebuilt) << rebuilt.error.text();
    EXPECT_EQ(rebuilt.gamesSaved, 1000u);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(rebuilt.library, real);
    EXPECT_EQ(parentPath(rebuilt.damagedCopy), elsewhere.path());
    for (const auto& entry : std::filesystem::directory_iterator(data.path())) {
        EXPECT_EQ(entry.path().filename(), "GameLibrary.db") << "nothing is left beside the link";
    }
    StoreLock lock(store.mutex);
    EXPECT_EQ(store.games.size(), 1000u);
    store.close();
}

// The checks before a file is used never take a whole library for a damaged one: libraries of
// every page size, new, empty or holding games, open and take changes.
TEST(DamagedFile, WholeLibrariesOfEveryPageSizeAreNotDamaged) {
    for (const int pageSize : {512, 1024, 4096, 16384, 65536}) {
        for (const int games : {0, 300}) {
            SCOPED_TRACE(std::to_string(pageSize) + " bytes a page, " + std::to_string(games) + " games");
            test::TempDir dir("quarn-whole-library");
            const std::string path = dir.file("GameLibrary.db");
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
            const std::string size = "PRAGMA page_size=" + std::to_string(pageSize) + "; VACUUM";
            ASSERT_EQ(sqlite3_exec(db, size.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
            for (int open = 0; open < 2; ++open) {
                Store store;
                LibraryError error;
                ASSERT_TRUE(store.open(path, error)) << error.text();
                StoreLock lock(store.mutex);
                EXPECT_FALSE(store.damage().has_value());
                EXPECT_EQ(store.games.size(), open == 0 ? 0u : static_cast<size_t>(games));
                store.batch([&] {
                    for (int i = 0; open == 0 && i < games; ++i) {
                        store.upsertGame(Game{.id = "g" + std::to_string(i), .romPath = "/g" + std::to_string(i)});
                    }
                });
                store.close();
            }
            EXPECT_EQ(readFilePages(path).pageSize, static_cast<uint32_t>(pageSize));
        }
    }
}

// A drive with room for the new file's first pages but not for the working copy the rebuild reads
// the damaged file's pages from: the rebuild says the drive is full, not that the file could not be
// read, and leaves the damaged file as it was with nothing beside it.
TEST(DamagedFile, ARebuildOnAFullDriveSaysTheDriveIsFull) {
    test::TempDir dir("quarn-full-drive-rebuild");
    test::SmallVolume volume(dir.file("volume"), 4 << 20);
    if (!volume.mounted()) GTEST_SKIP() << volume.whyNot();
    const std::string library = joinPath(dir.file("volume"), "GameLibrary.db");
    std::string why;
    ASSERT_TRUE(test::writeLibraryDamaged(library, 1000, FileDamage::MiddlePages, why)) << why;
    const std::string damaged = test::readTestFile(library);
    ASSERT_TRUE(volume.fill("filler"));
    const std::string filler = joinPath(dir.file("volume"), "filler");
    std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - damaged.size() / 2);

    Store store;
    LibraryError error;
    ASSERT_TRUE(store.open(library, error)) << error.text();
    const LibraryRebuild rebuilt = rebuildLibrary(store, std::time(nullptr));
    EXPECT_FALSE(rebuilt.rebuilt);
    EXPECT_EQ(rebuilt.error.plain, "the drive that holds the library file is full") << rebuilt.error.text();
    {
        StoreLock lock(store.mutex);
        EXPECT_TRUE(store.damage().has_value());
        store.close();
    }
    EXPECT_TRUE(test::readTestFile(library) == damaged);
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("volume"))) {
        const std::string name = entry.path().filename();
        // The library with its log as its connection left them, and the filler.
        EXPECT_TRUE(name == "filler" || name == "GameLibrary.db" || name == "GameLibrary.db-wal" ||
                    name == "GameLibrary.db-shm")
            << name << " is left beside the library";
    }
}

TEST(DamagedFile, AFileWithoutLibraryRowsIsStillNoLibrary) {
    test::TempDir dir("quarn-no-library");
    // Text where the header should be, and pages of it: no database page, no library row.
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += "not a library, line " + std::to_string(i) + "\n";
    const std::string path = dir.file("GameLibrary.db");
    test::writeTestFile(path, bytes);
    Store store;
    LibraryError error;
    EXPECT_FALSE(store.open(path, error));
    EXPECT_EQ(error.sqlite, "file is not a database");
    EXPECT_EQ(test::readTestFile(path), bytes);
}

constexpr size_t kSamplePage = 4096;

// Damage of every kind at random places: garbage, zeroed pages, a cut, a header byte, a leaf's
// cells out of order, a page written where another belongs, a bit of the first page, a byte
// anywhere. Says what it did.
std::string damageAtRandom(std::string& bytes, const std::string& original, std::mt19937& random) {
    constexpr size_t kPage = kSamplePage;
    const size_t pages = original.size() / kPage;
    const auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
    std::string what;
    for (int hit = 0, hits = 1 + static_cast<int>(below(3)); hit < hits; ++hit) {
        const size_t page = below(pages);
        switch (below(8)) {
            case 6: {  // one bit of the first page's header or list of tables (the end of the page)
                const size_t at = below(2) == 0 ? below(100) : kPage - 1 - below(1024);
                if (at < bytes.size()) bytes[at] = static_cast<char>(bytes[at] ^ (1 << below(8)));
                what += " bit@" + std::to_string(at);
                break;
            }
            case 7:  // one byte anywhere
                if (!bytes.empty()) bytes[below(bytes.size())] = static_cast<char>(random());
                what += " byte";
                break;
            case 0:  // garbage over a run of bytes
                for (size_t i = page * kPage + below(kPage), n = below(3 * kPage); n > 0 && i < bytes.size();
                     --n, ++i) {
                    bytes[i] = static_cast<char>(random());
                }
                what += " garbage@" + std::to_string(page);
                break;
            case 1:  // a run of pages zeroed
                for (size_t i = page * kPage, n = (1 + below(pages / 2)) * kPage; n > 0 && i < bytes.size();
                     --n, ++i) {
                    bytes[i] = 0;
                }
                what += " zeroed@" + std::to_string(page);
                break;
            case 2:  // cut short anywhere
                bytes.resize(std::min(bytes.size(), 1 + below(original.size())));
                what += " cut@" + std::to_string(bytes.size());
                break;
            case 3:  // a header byte
                if (!bytes.empty()) bytes[below(std::min<size_t>(sqlite_file::kHeaderBytes, bytes.size()))] = static_cast<char>(random());
                what += " header";
                break;
            case 4: {  // a leaf's cells out of order, and a page after it zeroed
                size_t leaf = page;
                while ((leaf + 1) * kPage <= bytes.size() &&
                       static_cast<unsigned char>(bytes[leaf * kPage]) != sqlite_file::kTableLeaf) {
                    ++leaf;
                }
                if ((leaf + 1) * kPage > bytes.size()) break;
                const size_t at = leaf * kPage;
                const size_t cells =
                    std::min<size_t>(bigEndian16(bytes.data() + at + sqlite_file::kCellCountAt), 200);
                const size_t offsetsAt = at + sqlite_file::kLeafHeaderBytes;
                std::vector<std::string> offsets;
                for (size_t i = 0; i < cells; ++i) offsets.push_back(bytes.substr(offsetsAt + 2 * i, 2));
                std::shuffle(offsets.begin(), offsets.end(), random);
                for (size_t i = 0; i < cells; ++i) bytes.replace(offsetsAt + 2 * i, 2, offsets[i]);
                const size_t after = leaf + 1 + below(3);
                for (size_t i = after * kPage; i < (after + 1) * kPage && i < bytes.size(); ++i) bytes[i] = 0;
                what += " cells@" + std::to_string(leaf);
                break;
            }
            default:  // a page written where another belongs
                if ((page + 1) * kPage <= bytes.size()) {
                    const size_t other = below(pages);
                    std::copy_n(original.begin() + static_cast<long>(other * kPage), kPage,
                                bytes.begin() + static_cast<long>(page * kPage));
                }
                what += " moved@" + std::to_string(page);
                break;
        }
    }
    return what;
}

// The games whose rows are whole in the damaged bytes, as a reader of the file format finds them on
// the pages: a cell that decodes to the id, owner and text the original holds for that id. The
// original's free pages (`oldPages`), which hold old copies of rows, count for neither.
using RowsById = std::map<std::string, std::vector<std::optional<std::string>>>;

RowsById rowsById(const std::string& original, const std::set<uint32_t>& oldPages = {}) {
    RowsById rows;
    for (const test::PageRow& row : test::rowsOnPages(original, kSamplePage)) {
        if (row.values.size() == 3 && row.values[0] && oldPages.count(row.page) == 0) rows[*row.values[0]] = row.values;
    }
    return rows;
}

std::vector<std::string> wholeGames(const RowsById& original, const std::string& damaged,
                                    const std::set<uint32_t>& oldPages = {}) {
    std::set<std::string> whole;
    for (const test::PageRow& row : test::rowsOnPages(damaged, kSamplePage)) {
        if (row.values.size() != 3 || !row.values[0] || row.values[0]->rfind("game-", 0) != 0) continue;
        if (oldPages.count(row.page) > 0) continue;
        const auto found = original.find(*row.values[0]);
        if (found != original.end() && found->second == row.values) whole.insert(*row.values[0]);
    }
    return {whole.begin(), whole.end()};
}

// The pages of a tree of a whole file (a table's or an index's), from its first page down.
std::set<uint32_t> treePages(const std::string& bytes, uint32_t first) {
    const auto* file = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t count = bytes.size() / kSamplePage;
    std::set<uint32_t> pages;
    for (std::vector<uint32_t> pending{first}; !pending.empty();) {
        const uint32_t number = pending.back();
        pending.pop_back();
        if (number < 2 || number > count || !pages.insert(number).second) continue;
        const unsigned char* page = file + static_cast<size_t>(number - 1) * kSamplePage;
        if (page[0] != sqlite_file::kTableInterior && page[0] != sqlite_file::kIndexInterior) continue;
        for (uint32_t i = 0; i < bigEndian16(page + sqlite_file::kCellCountAt); ++i) {
            pending.push_back(bigEndian32(page + bigEndian16(page + sqlite_file::kInteriorHeaderBytes + 2 * i)));
        }
        pending.push_back(bigEndian32(page + sqlite_file::kRightChildAt));
    }
    return pages;
}

// The first page of a tree the library file's schema lists by that name.
uint32_t firstPageOf(const std::string& file, const std::string& name) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const int64_t first = queryNumber(db, "SELECT rootpage FROM sqlite_schema WHERE name = '" + name + "'");
    sqlite3_close_v2(db);
    return static_cast<uint32_t>(std::max<int64_t>(first, 0));
}

bool asTheyWere(const std::string& bytes, const std::string& original, const std::set<uint32_t>& pages) {
    return std::all_of(pages.begin(), pages.end(), [&](uint32_t page) {
        const size_t at = static_cast<size_t>(page - 1) * kSamplePage;
        return at + kSamplePage <= bytes.size() && bytes.compare(at, kSamplePage, original, at, kSamplePage) == 0;
    });
}

// The pages on a whole file's list of free pages (its trunks and the pages they list).
std::set<uint32_t> freePagesOf(const std::string& bytes) {
    const auto* file = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t pages = bytes.size() / kSamplePage;
    std::set<uint32_t> free;
    for (uint32_t trunk = bigEndian32(file + sqlite_file::kFirstTrunkAt); trunk >= 2 && trunk <= pages && free.insert(trunk).second;) {
        const unsigned char* page = file + static_cast<size_t>(trunk - 1) * kSamplePage;
        for (uint32_t i = 0; i < bigEndian32(page + sqlite_file::kTrunkLeafCountAt); ++i) {
            free.insert(bigEndian32(page + sqlite_file::kTrunkLeavesAt + 4 * i));
        }
        trunk = bigEndian32(page + sqlite_file::kNextTrunkAt);
    }
    return free;
}

// A sample of damage drawn from its seed, written to a file of the folder.
struct Sample {
    std::string bytes;
    std::string what;  // "sample <n> (<what was done>)"
    std::string path;
};

Sample drawSample(const std::string& original, std::seed_seq& seed, int number, const test::TempDir& dir) {
    std::mt19937 random(seed);
    Sample sample{original, "", dir.file("sample-" + std::to_string(number) + ".db")};
    sample.what = "sample " + std::to_string(number) + " (" + damageAtRandom(sample.bytes, original, random) + ")";
    test::writeTestFile(sample.path, sample.bytes);
    return sample;
}

// What a start and a rebuild made of a damaged file.
struct SampleRun {
    bool opened = false;
    bool damaged = false;
    bool rebuilt = false;
    std::vector<std::string> loaded;  // the games the start loaded
    std::vector<std::string> saved;   // the games the rebuilt library holds
};

// Ends the test, saying which sample it was on, when a start and its rebuild run far longer than
// any should: each takes a fraction of a second, and only an endless one comes near it. The
// samples run in the test's own process, as a start and its rebuild run in the program's.
class EndlessSampleWatch {
public:
    explicit EndlessSampleWatch(const std::string& what) {
        std::snprintf(said, sizeof said, "%s did not end in %d s\n", what.c_str(), kSeconds);
        struct sigaction action{};
        action.sa_handler = [](int) {
            static_cast<void>(write(STDERR_FILENO, said, std::strlen(said)));
            _exit(1);
        };
        sigaction(SIGALRM, &action, &before);
        alarm(kSeconds);
    }
    ~EndlessSampleWatch() {
        alarm(0);
        sigaction(SIGALRM, &before, nullptr);
    }
    EndlessSampleWatch(const EndlessSampleWatch&) = delete;
    EndlessSampleWatch& operator=(const EndlessSampleWatch&) = delete;

private:
    static constexpr unsigned kSeconds = 60;
    static inline char said[512] = {};
    struct sigaction before{};
};

std::vector<std::string> idsOf(Store& store) QN_REQUIRES(store.mutex) {
    std::vector<std::string> ids;
    for (const Game& game : store.games) ids.push_back(game.id);
    return ids;
}

// Opens the library, and rebuilds it when it is told damaged.
SampleRun runSample(const std::string& path, const std::string& what) {
    const EndlessSampleWatch watch(what);
    SampleRun run;
    Store store;
    LibraryError error;
    run.opened = store.open(path, error);
    StoreLock lock(store.mutex);
    run.damaged = run.opened && store.damage().has_value();
    run.loaded = idsOf(store);
    if (run.damaged) {
        run.rebuilt = rebuildLibrary(store, std::time(nullptr)).rebuilt;
        run.saved = idsOf(store);
    }
    store.close();
    return run;
}

bool holdsAll(std::vector<std::string> ids, const std::vector<std::string>& wanted) {
    std::sort(ids.begin(), ids.end());
    return std::all_of(wanted.begin(), wanted.end(),
                       [&](const std::string& id) { return std::binary_search(ids.begin(), ids.end(), id); });
}

// Damage at random places over a small library, as a disk and a crash leave it: every start ends,
// and either tells the damage or loads every game whose row is whole; every rebuild ends and saves
// every game whose row is whole. A start may refuse the file only when no row is whole. 300
// samples, each drawn from its own number, in batches that run side by side.
class DamagedFileAtRandom : public ::testing::TestWithParam<int> {
protected:
    static constexpr int kSamples = 50;  // a batch
};

TEST_P(DamagedFileAtRandom, EveryStartTellsTheDamageOrLoadsEveryWholeRowAndEveryRebuildSavesThem) {
    constexpr int kGames = 400;
    test::TempDir dir("quarn-random-damage");
    const std::string whole = dir.file("whole.db");
    std::string why;
    ASSERT_TRUE(test::writeWholeLibrary(whole, kGames, why)) << why;
    const std::string original = test::readTestFile(whole);
    const RowsById originalRows = rowsById(original);
    int told = 0;
    for (int sample = GetParam() * kSamples; sample < (GetParam() + 1) * kSamples; ++sample) {
        std::seed_seq seed{2077, sample};
        const Sample drawn = drawSample(original, seed, sample, dir);
        SCOPED_TRACE(drawn.what);
        const std::vector<std::string> wholeRows = wholeGames(originalRows, drawn.bytes);
        const SampleRun run = runSample(drawn.path, drawn.what);
        if (!run.opened) {
            EXPECT_TRUE(wholeRows.empty()) << "refused with " << wholeRows.size() << " whole games";
            continue;
        }
        if (!run.damaged) {
            EXPECT_TRUE(holdsAll(run.loaded, wholeRows)) << "not told, and " << run.loaded.size() << " of "
                                                         << wholeRows.size() << " whole games loaded";
            continue;
        }
        ++told;
        EXPECT_TRUE(run.rebuilt || wholeRows.empty()) << "not rebuilt";
        EXPECT_TRUE(holdsAll(run.saved, wholeRows))
            << run.saved.size() << " saved of " << wholeRows.size() << " whole games";
    }
    // Most samples are damage a start finds.
    EXPECT_GT(told, kSamples / 2);
}

INSTANTIATE_TEST_SUITE_P(Samples, DamagedFileAtRandom, ::testing::Range(0, 6));

bool holdsAny(const std::vector<std::string>& ids, const std::set<std::string>& unwanted, size_t& found) {
    found = static_cast<size_t>(std::count_if(ids.begin(), ids.end(), [&](const std::string& id) { return unwanted.count(id) > 0; }));
    return found > 0;
}

struct RemovedRowsSamples {
    int games;
    int batch;
    int samples;
};

void PrintTo(const RemovedRowsSamples& c, std::ostream* out) {
    *out << c.samples << " samples of " << c.games << " games, batch " << c.batch;
}

// The same damage over a library most of whose games another program removed with SQLite's
// defaults, so that their rows still lie whole on free pages: no game whose row is whole on a live
// page is lost, and no removed game comes back where the file can still tell its row from a live
// one: its first page as it was, and the games' table or their index of ids (when both are lost
// with the list of free pages, a freed page and a live one cut off from its table are alike, and
// the live rows win). 120 samples of 2,000 games, 12 of 20,000.
class DamagedFileWithRemovedRowsAtRandom : public ::testing::TestWithParam<RemovedRowsSamples> {};

TEST_P(DamagedFileWithRemovedRowsAtRandom, NoRemovedGameComesBackAndNoWholeRowIsLost) {
    const RemovedRowsSamples c = GetParam();
    test::TempDir dir("quarn-random-removed");
    const std::string whole = dir.file("whole.db");
    std::string why;
    ASSERT_TRUE(test::writeWholeLibrary(whole, c.games, why)) << why;
    // Three games of every twenty stay.
    ASSERT_EQ(test::runQuiet({"sqlite3", whole,
                              "PRAGMA secure_delete=OFF; DELETE FROM games WHERE CAST(substr(id, 6) AS INTEGER) % 20 >= 3"}),
              0)
        << "the sqlite3 program (Debian's sqlite3 package) is needed";
    std::set<std::string> removed;
    for (int i = 0; i < c.games; ++i) {
        if (i % 20 >= 3) removed.insert("game-" + std::to_string(i));
    }
    const std::string original = test::readTestFile(whole);
    const std::set<uint32_t> freePages = freePagesOf(original);
    ASSERT_GT(freePages.size(), 10u) << "the removal freed few pages";
    const std::set<uint32_t> gamesTable = treePages(original, firstPageOf(whole, "games"));
    const std::set<uint32_t> gamesIndex = treePages(original, firstPageOf(whole, "sqlite_autoindex_games_1"));
    ASSERT_GT(gamesTable.size(), 1u);
    ASSERT_FALSE(gamesIndex.empty());
    RowsById liveRows = rowsById(original, freePages);
    for (const std::string& id : removed) liveRows.erase(id);
    size_t removedBack = 0;
    size_t wholeLost = 0;
    for (int sample = c.batch * c.samples; sample < (c.batch + 1) * c.samples; ++sample) {
        std::seed_seq seed{2081, c.games, sample};
        const Sample drawn = drawSample(original, seed, sample, dir);
        const std::string& bytes = drawn.bytes;
        SCOPED_TRACE(drawn.what);
        const std::vector<std::string> wholeRows = wholeGames(liveRows, bytes, freePages);
        // The first page as it was, and the games' table or its index of ids: what tells a freed
        // page's rows from a live page's, whatever else the damage hit (the list of free pages, the
        // other trees, a free page written over a live one).
        const bool tellsOldRows = asTheyWere(bytes, original, {1}) &&
                                  (asTheyWere(bytes, original, gamesTable) || asTheyWere(bytes, original, gamesIndex));
        const SampleRun run = runSample(drawn.path, drawn.what);
        std::filesystem::remove(drawn.path);
        if (!run.opened) {
            EXPECT_TRUE(wholeRows.empty()) << "refused with " << wholeRows.size() << " whole games";
            continue;
        }
        const std::vector<std::string>& held = run.damaged ? run.saved : run.loaded;
        size_t back = 0;
        if (tellsOldRows && holdsAny(held, removed, back)) {
            ADD_FAILURE() << back << " removed games came back";
            removedBack += back;
        }
        if (!holdsAll(held, wholeRows)) {
            ADD_FAILURE() << held.size() << " held of " << wholeRows.size() << " whole games";
            ++wholeLost;
        }
    }
    EXPECT_EQ(removedBack, 0u);
    EXPECT_EQ(wholeLost, 0u);
}

INSTANTIATE_TEST_SUITE_P(Samples, DamagedFileWithRemovedRowsAtRandom,
                         ::testing::Values(RemovedRowsSamples{2000, 0, 40}, RemovedRowsSamples{2000, 1, 40},
                                           RemovedRowsSamples{2000, 2, 40}, RemovedRowsSamples{20000, 0, 12}),
                         [](const auto& info) {
                             return std::to_string(info.param.games) + "Games_" + std::to_string(info.param.batch);
                         });

}  // namespace
}  // namespace qn
