#include "library/model/test_support/damaged_library.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/paths.h"
#include "library/model/sqlite_file_format.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"

namespace qn::test {
namespace {

constexpr size_t kPage = 4096;
using namespace sqlite_file;
// A page number far past the end of any test's file.
constexpr uint32_t kNowhere = 0x7FFFFFF0;

void garbage(std::string& bytes, size_t from, size_t to, std::mt19937& random) {
    for (size_t i = from; i < to && i < bytes.size(); ++i) bytes[i] = static_cast<char>(random());
}

void zero(std::string& bytes, size_t from, size_t to) {
    for (size_t i = from; i < to && i < bytes.size(); ++i) bytes[i] = 0;
}

void putTwoBytes(std::string& bytes, size_t at, unsigned value) { putBigEndian16(bytes.data() + at, value); }

unsigned twoBytesAt(const std::string& bytes, size_t at) { return bigEndian16(bytes.data() + at); }

uint32_t fourBytesAt(const std::string& bytes, size_t at) { return bigEndian32(bytes.data() + at); }

void putFourBytes(std::string& bytes, size_t at, uint32_t value) { putBigEndian32(bytes.data() + at, value); }

// A varint of the file format at `at`; `at` moves past it (0 where it runs past the end).
uint64_t readVarint(const std::string& bytes, size_t& at) {
    return sqlite_file::readVarint(reinterpret_cast<const unsigned char*>(bytes.data()), at, bytes.size()).value_or(0);
}

unsigned char pageType(const std::string& bytes, size_t page) { return static_cast<unsigned char>(bytes[page * kPage]); }

// Replaces the first `from` in the bytes with `to` (of the same length); false when there is none.
bool replaceOnce(std::string& bytes, const std::string& from, const std::string& to) {
    const size_t at = bytes.find(from);
    if (at == std::string::npos || from.size() != to.size()) return false;
    bytes.replace(at, to.size(), to);
    return true;
}

// Where the pointer to the next page of a leaf cell's row lies, when the row goes on over further
// pages (the format's rule for 4096-byte pages).
std::optional<size_t> overflowPointerOf(const std::string& bytes, size_t cell) {
    constexpr uint64_t kUsable = kPage;
    constexpr uint64_t kMostLocal = kUsable - 35;
    constexpr uint64_t kLeastLocal = (kUsable - 12) * 32 / 255 - 23;
    size_t at = cell;
    const uint64_t payload = readVarint(bytes, at);
    readVarint(bytes, at);  // the rowid
    if (payload <= kMostLocal) return std::nullopt;
    uint64_t local = kLeastLocal + (payload - kLeastLocal) % (kUsable - 4);
    if (local > kMostLocal) local = kLeastLocal;
    return at + local;
}

// The row pointers on each page: a table's leaves and interior pages, and an index's leaves.
std::vector<size_t> cellsOf(const std::string& bytes, size_t page) {
    const size_t head = page * kPage;
    const size_t headLength = pageType(bytes, page) == kTableInterior ? 12 : 8;
    std::vector<size_t> cells;
    for (unsigned i = 0, n = twoBytesAt(bytes, head + kCellCountAt); i < n; ++i) {
        cells.push_back(head + twoBytesAt(bytes, head + headLength + 2 * i));
    }
    return cells;
}

bool damageOverflowPointers(std::string& bytes) {
    int leaves = 0;
    for (size_t page = 1; page < bytes.size() / kPage && leaves < 40; ++page) {
        if (pageType(bytes, page) != kTableLeaf) continue;
        bool damaged = false;
        for (const size_t cell : cellsOf(bytes, page)) {
            if (const std::optional<size_t> pointer = overflowPointerOf(bytes, cell)) {
                putFourBytes(bytes, *pointer, kNowhere);
                damaged = true;
            }
        }
        leaves += damaged;
    }
    return leaves > 0;
}

// Adds a live leaf of games (the first from three quarters into the file on, round to the start)
// to the list of free pages, and points the interior page above it past the file's end.
bool nameLeafFree(std::string& bytes) {
    const size_t pages = bytes.size() / kPage;
    const uint32_t trunk = fourBytesAt(bytes, kFirstTrunkAt);
    if (trunk < 2 || trunk > pages) return false;
    size_t leaf = 0;
    for (size_t k = 0; k < pages && leaf == 0; ++k) {
        const size_t page = (pages * 3 / 4 + k) % pages;
        if (page != 0 && pageType(bytes, page) == kTableLeaf &&
            bytes.substr(page * kPage, kPage).find("\"romPath\"") != std::string::npos) {
            leaf = page;
        }
    }
    if (leaf == 0) return false;
    const auto leafNumber = static_cast<uint32_t>(leaf + 1);
    const size_t at = (trunk - 1) * kPage;
    const uint32_t listed = fourBytesAt(bytes, at + kTrunkLeafCountAt);
    putFourBytes(bytes, at + kTrunkLeavesAt + 4 * listed, leafNumber);
    putFourBytes(bytes, at + kTrunkLeafCountAt, listed + 1);
    putFourBytes(bytes, kFreePageCountAt, fourBytesAt(bytes, kFreePageCountAt) + 1);
    for (size_t page = 1; page < pages; ++page) {
        if (pageType(bytes, page) != kTableInterior) continue;
        if (fourBytesAt(bytes, page * kPage + kRightChildAt) == leafNumber) {
            putFourBytes(bytes, page * kPage + kRightChildAt, kNowhere);
            return true;
        }
        for (const size_t cell : cellsOf(bytes, page)) {
            if (fourBytesAt(bytes, cell) == leafNumber) {
                putFourBytes(bytes, cell, kNowhere);
                return true;
            }
        }
    }
    return false;
}

// The leaves of the index of game ids, in file order.
std::vector<size_t> idIndexLeaves(const std::string& bytes) {
    std::vector<size_t> leaves;
    for (size_t page = 1; page < bytes.size() / kPage; ++page) {
        if (pageType(bytes, page) == kIndexLeaf && bytes.substr(page * kPage, kPage).find("game-") != std::string::npos) {
            leaves.push_back(page);
        }
    }
    return leaves;
}

bool cutIdIndex(std::string& bytes) {
    const std::vector<size_t> leaves = idIndexLeaves(bytes);
    if (leaves.empty()) return false;
    std::vector<size_t> cut = {leaves[leaves.size() / 4], leaves[leaves.size() / 2], leaves[leaves.size() * 3 / 4]};
    cut.erase(std::unique(cut.begin(), cut.end()), cut.end());
    for (const size_t page : cut) putTwoBytes(bytes, page * kPage + kCellCountAt, twoBytesAt(bytes, page * kPage + kCellCountAt) / 2);
    return true;
}

// One byte of the rowid of the second row on a leaf of games in the middle of the file, so that
// the row's number (two bytes long) grows past those of the rows after it on the page; the row's
// values stay whole.
bool growRowId(std::string& bytes) {
    const size_t pages = bytes.size() / kPage;
    for (size_t k = 0; k < pages; ++k) {
        const size_t page = (pages / 2 + k) % pages;
        if (page == 0 || pageType(bytes, page) != kTableLeaf || twoBytesAt(bytes, page * kPage + kCellCountAt) < 8 ||
            bytes.substr(page * kPage, kPage).find("\"romPath\"") == std::string::npos) {
            continue;
        }
        size_t at = page * kPage + twoBytesAt(bytes, page * kPage + kLeafHeaderBytes + 2);
        readVarint(bytes, at);  // the row's length
        const auto first = static_cast<unsigned char>(bytes[at]);
        if ((first & 0x80) == 0 || (static_cast<unsigned char>(bytes[at + 1]) & 0x80) != 0) continue;
        bytes[at] = static_cast<char>(0xFF);
        return true;
    }
    return false;
}

// A row in the middle of a leaf of games in the middle of the file made to claim a length of a
// little over a billion bytes, all of it its first value, more than any value SQLite reads: the
// row's length, rowid and record header written anew over the start of its cell.
// The part of that length on the page (by the format's rule for rows that go on over further
// pages) ends inside the page, so SQLite takes the cell, and refuses the value's length. That row
// is lost; the rows after it on the page are whole.
bool growRowLength(std::string& bytes) {
    const size_t pages = bytes.size() / kPage;
    for (size_t k = 0; k < pages; ++k) {
        const size_t page = (pages / 2 + k) % pages;
        const unsigned cells = page == 0 ? 0 : twoBytesAt(bytes, page * kPage + kCellCountAt);
        if (page == 0 || pageType(bytes, page) != kTableLeaf || cells < 8 ||
            bytes.substr(page * kPage, kPage).find("\"romPath\"") == std::string::npos) {
            continue;
        }
        const size_t at = page * kPage + twoBytesAt(bytes, page * kPage + kLeafHeaderBytes + 2 * (cells / 2));
        // 1,000,002,930 bytes, of which 489 lie on a page of 4096 bytes.
        if (at + 5 + 489 + 4 > (page + 1) * kPage) continue;
        const std::string length = "\x83\xDC\xEB\xAA\x72";
        const std::string rowId = "\x01";
        // A header of six bytes: its own length, and the first value's kind, a text of the rest
        // (1,000,002,924 bytes).
        const std::string header = std::string("\x06") + "\x87\xB9\xD6\xD5\x65";
        bytes.replace(at, length.size() + rowId.size() + header.size(), length + rowId + header);
        return true;
    }
    return false;
}

}  // namespace

LibraryShape libraryFor(FileDamage damage) {
    if (damage == FileDamage::OverflowPointers) return {.longRows = true};
    if (damage == FileDamage::FreeListNamesLeaf) return {.removed = 200};
    return {};
}

bool gameRemains(FileDamage damage, int games, int index) {
    const int removed = libraryFor(damage).removed;
    return index < games / 2 || index >= games / 2 + removed;
}

int gamesRemaining(FileDamage damage, int games) {
    return games - std::min(libraryFor(damage).removed, games - games / 2);
}

void overwriteMiddlePages(std::string& bytes) {
    const size_t pages = bytes.size() / kPage;
    std::mt19937 random(61);
    for (const double at : {0.35, 0.5, 0.65}) {
        const size_t first = static_cast<size_t>(static_cast<double>(pages) * at);
        garbage(bytes, first * kPage, std::min(first + 3, pages) * kPage, random);
    }
}

bool writeWholeLibrary(const std::string& path, int games, std::string& why, LibraryShape shape) {
    Store writer;
    if (!writer.open(path, why)) return false;
    bool written = writer.batch([&] {
        seed(writer, Emulator{.id = "snes", .name = "Super Nintendo"});
        for (int i = 0; i < games; ++i) {
            const std::string title = "A game title long enough to fill pages " + std::to_string(i);
            Game game{.id = "game-" + std::to_string(i), .title = title, .romPath = "/media/games/" + title,
                      .emulatorIDString = "snes", .sortOrder = i};
            // About 6 KB of covers, for every 20th game: more than a page holds.
            for (int c = 0; shape.longRows && i % 20 == 0 && c < 70; ++c) {
                game.coverImageOptions.push_back("https://covers.example.invalid/a/long/way/down/to/the/cover/of/" +
                                                 std::to_string(i) + "/option-" + std::to_string(c) + ".png");
            }
            seed(writer, game);
        }
    });
    if (written && shape.removed > 0) {
        std::vector<std::string> removed;
        for (int i = games / 2; i < games && i < games / 2 + shape.removed; ++i) removed.push_back("game-" + std::to_string(i));
        written = writer.deleteGames(removed);
    }
    writer.close();
    if (!written) {
        why = "the games could not be written";
        return false;
    }
    if (std::filesystem::exists(path + "-wal")) {
        why = "the library's log was not folded into its file";
        return false;
    }
    return true;
}

bool writeDamagedLibrary(const std::string& path, int games, std::string& why) {
    return writeLibraryDamaged(path, games, FileDamage::MiddlePages, why);
}

const char* fileDamageName(FileDamage damage) {
    switch (damage) {
        case FileDamage::None: return "None";
        case FileDamage::MiddlePages: return "MiddlePages";
        case FileDamage::SecondHalfZeroed: return "SecondHalfZeroed";
        case FileDamage::CellsOutOfOrder: return "CellsOutOfOrder";
        case FileDamage::CutShort: return "CutShort";
        case FileDamage::FirstPage: return "FirstPage";
        case FileDamage::Schema: return "Schema";
        case FileDamage::EmptySchema: return "EmptySchema";
        case FileDamage::SmallPageSize: return "SmallPageSize";
        case FileDamage::LargePageSize: return "LargePageSize";
        case FileDamage::PageSizeByte: return "PageSizeByte";
        case FileDamage::PayloadByte: return "PayloadByte";
        case FileDamage::AbsurdCellCounts: return "AbsurdCellCounts";
        case FileDamage::GarbledId: return "GarbledId";
        case FileDamage::GarbledIdOfNoGame: return "GarbledIdOfNoGame";
        case FileDamage::TablesRootShared: return "TablesRootShared";
        case FileDamage::TablesCut: return "TablesCut";
        case FileDamage::ColumnNameBit: return "ColumnNameBit";
        case FileDamage::SchemaFormatBit: return "SchemaFormatBit";
        case FileDamage::OverflowPointers: return "OverflowPointers";
        case FileDamage::FreeListNamesLeaf: return "FreeListNamesLeaf";
        case FileDamage::IdIndexCut: return "IdIndexCut";
        case FileDamage::RowIdGrown: return "RowIdGrown";
        case FileDamage::IdIndexLeavesSwapped: return "IdIndexLeavesSwapped";
        case FileDamage::RowLengthHuge: return "RowLengthHuge";
    }
    return "";
}

size_t tableLeafCount(const std::string& bytes) {
    size_t leaves = 0;
    for (size_t at = kPage; at < bytes.size(); at += kPage) leaves += static_cast<unsigned char>(bytes[at]) == kTableLeaf;
    return leaves;
}

bool damageLibraryBytes(std::string& bytes, FileDamage damage) {
    std::mt19937 random(77);
    const size_t pages = bytes.size() / kPage;
    switch (damage) {
        case FileDamage::None:
            break;
        case FileDamage::MiddlePages:
            overwriteMiddlePages(bytes);
            break;
        case FileDamage::SecondHalfZeroed:
            zero(bytes, (pages - pages / 2) * kPage, bytes.size());
            break;
        case FileDamage::CellsOutOfOrder: {
            size_t leaf = pages / 2;
            while (leaf < pages && static_cast<unsigned char>(bytes[leaf * kPage]) != kTableLeaf) ++leaf;
            size_t after = leaf + 1;
            while (after < pages && static_cast<unsigned char>(bytes[after * kPage]) != kTableLeaf) ++after;
            if (after >= pages) break;
            const size_t cells = twoBytesAt(bytes, leaf * kPage + kCellCountAt);
            for (size_t i = 0; i < cells / 2; ++i) {
                for (size_t b = 0; b < 2; ++b) {
                    std::swap(bytes[leaf * kPage + kLeafHeaderBytes + 2 * i + b],
                              bytes[leaf * kPage + kLeafHeaderBytes + 2 * (cells - 1 - i) + b]);
                }
            }
            zero(bytes, after * kPage, (after + 1) * kPage);
            break;
        }
        case FileDamage::CutShort:
            bytes.resize(bytes.size() / 5 * 3 / kPage * kPage + kPage / 3);
            break;
        case FileDamage::FirstPage:
            garbage(bytes, 0, kPage, random);
            break;
        case FileDamage::Schema:
            zero(bytes, kHeaderBytes, kPage);
            break;
        case FileDamage::EmptySchema:
            // A leaf with no cells, whose cells would start at the page's end.
            zero(bytes, kHeaderBytes, kPage);
            bytes[kHeaderBytes] = static_cast<char>(kTableLeaf);
            putTwoBytes(bytes, kHeaderBytes + kContentStartAt, kPage);
            break;
        case FileDamage::SmallPageSize:
            putTwoBytes(bytes, kPageSizeAt, 1024);
            break;
        case FileDamage::LargePageSize:
            putTwoBytes(bytes, kPageSizeAt, 16384);
            break;
        case FileDamage::PageSizeByte:
            bytes[kPageSizeAt + 1] = 0x10;
            break;
        case FileDamage::PayloadByte:
            bytes[kPayloadSharesAt] = 0x41;
            break;
        case FileDamage::AbsurdCellCounts: {
            // The leaves keep their marker; their cell count is beyond what a page can hold.
            int damaged = 0;
            for (size_t page = pages / 4; page < pages && damaged < 50; page += 2) {
                if (static_cast<unsigned char>(bytes[page * kPage]) != kTableLeaf) continue;
                putTwoBytes(bytes, page * kPage + kCellCountAt, 0xFFFF);
                ++damaged;
            }
            break;
        }
        case FileDamage::GarbledId:
            // The row's id, owner and text lie side by side; the text keeps the game's own id.
            return replaceOnce(bytes, "game-17snes{", "game-37snes{");
        case FileDamage::GarbledIdOfNoGame:
            return replaceOnce(bytes, "game-17snes{", "gbme-17snes{");
        case FileDamage::TablesRootShared: {
            // Each entry's type, name, table and first page (one byte, for these) lie side by side.
            const std::string emulators = "tableemulatorsemulators";
            const std::string games = "tablegamesgames";
            const size_t from = bytes.find(emulators);
            const size_t to = bytes.find(games);
            if (from == std::string::npos || to == std::string::npos || to > kPage) return false;
            bytes[to + games.size()] = bytes[from + emulators.size()];
            break;
        }
        case FileDamage::TablesCut:
            if (static_cast<unsigned char>(bytes[kHeaderBytes]) != kTableLeaf ||
                twoBytesAt(bytes, kHeaderBytes + kCellCountAt) != 8) {
                return false;
            }
            putTwoBytes(bytes, kHeaderBytes + kCellCountAt, 4);
            break;
        case FileDamage::ColumnNameBit: {
            const std::string sql = "CREATE TABLE games (id TEXT PRIMARY KEY, owner TEXT, json";
            const size_t at = bytes.find(sql);
            if (at == std::string::npos) return false;
            bytes[at + sql.size() - 4] ^= 0x01;
            break;
        }
        case FileDamage::SchemaFormatBit:
            bytes[kSchemaFormatAt + 3] = static_cast<char>(bytes[kSchemaFormatAt + 3] ^ 0x10);
            break;
        case FileDamage::OverflowPointers:
            return damageOverflowPointers(bytes);
        case FileDamage::FreeListNamesLeaf:
            return nameLeafFree(bytes);
        case FileDamage::IdIndexCut:
            return cutIdIndex(bytes);
        case FileDamage::RowIdGrown:
            return growRowId(bytes);
        case FileDamage::RowLengthHuge:
            return growRowLength(bytes);
        case FileDamage::IdIndexLeavesSwapped: {
            const std::vector<size_t> leaves = idIndexLeaves(bytes);
            if (leaves.size() < 2) return false;
            const size_t one = leaves[leaves.size() / 4] * kPage;
            const size_t other = leaves[leaves.size() * 3 / 4] * kPage;
            for (size_t i = 0; i < kPage; ++i) std::swap(bytes[one + i], bytes[other + i]);
            break;
        }
    }
    return true;
}

bool writeLibraryDamaged(const std::string& path, int games, FileDamage damage, std::string& why) {
    if (!writeWholeLibrary(path, games, why, libraryFor(damage))) return false;
    std::string bytes;
    if (!readFile(path, bytes)) {
        why = "the library file could not be read back";
        return false;
    }
    if (!damageLibraryBytes(bytes, damage)) {
        why = std::string("the library file has nothing to damage the way ") + fileDamageName(damage) + " does";
        return false;
    }
    if (!writeFileAtomic(path, bytes)) {
        why = "the damaged file could not be written";
        return false;
    }
    return true;
}

}  // namespace qn::test
