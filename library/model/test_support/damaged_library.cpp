#include "library/model/test_support/damaged_library.h"

#include <filesystem>
#include <random>

#include "foundation/paths.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"

namespace qn::test {
namespace {

constexpr size_t kPage = 4096;
constexpr unsigned char kTableLeaf = 0x0D;

void garbage(std::string& bytes, size_t from, size_t to, std::mt19937& random) {
    for (size_t i = from; i < to && i < bytes.size(); ++i) bytes[i] = static_cast<char>(random());
}

void zero(std::string& bytes, size_t from, size_t to) {
    for (size_t i = from; i < to && i < bytes.size(); ++i) bytes[i] = 0;
}

void putTwoBytes(std::string& bytes, size_t at, unsigned value) {
    bytes[at] = static_cast<char>(value >> 8);
    bytes[at + 1] = static_cast<char>(value & 0xFF);
}

}  // namespace

void overwriteMiddlePages(std::string& bytes) {
    const size_t pages = bytes.size() / kPage;
    std::mt19937 random(61);
    for (const double at : {0.35, 0.5, 0.65}) {
        const size_t first = static_cast<size_t>(static_cast<double>(pages) * at);
        garbage(bytes, first * kPage, std::min(first + 3, pages) * kPage, random);
    }
}

bool writeWholeLibrary(const std::string& path, int games, std::string& why) {
    Store writer;
    if (!writer.open(path, why)) return false;
    const bool written = writer.batch([&] {
        seed(writer, Emulator{.id = "snes", .name = "Super Nintendo"});
        for (int i = 0; i < games; ++i) {
            const std::string title = "A game title long enough to fill pages " + std::to_string(i);
            seed(writer, Game{.id = "game-" + std::to_string(i), .title = title, .romPath = "/media/games/" + title,
                              .emulatorIDString = "snes", .sortOrder = i});
        }
    });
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
    }
    return "";
}

size_t tableLeafCount(const std::string& bytes) {
    size_t leaves = 0;
    for (size_t at = kPage; at < bytes.size(); at += kPage) leaves += static_cast<unsigned char>(bytes[at]) == kTableLeaf;
    return leaves;
}

void damageLibraryBytes(std::string& bytes, FileDamage damage) {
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
            const size_t cells = (static_cast<unsigned char>(bytes[leaf * kPage + 3]) << 8) |
                                 static_cast<unsigned char>(bytes[leaf * kPage + 4]);
            for (size_t i = 0; i < cells / 2; ++i) {
                for (size_t b = 0; b < 2; ++b) {
                    std::swap(bytes[leaf * kPage + 8 + 2 * i + b], bytes[leaf * kPage + 8 + 2 * (cells - 1 - i) + b]);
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
            zero(bytes, 100, kPage);
            break;
        case FileDamage::EmptySchema:
            // A leaf with no cells, whose cells would start at the page's end.
            zero(bytes, 100, kPage);
            bytes[100] = static_cast<char>(kTableLeaf);
            putTwoBytes(bytes, 105, kPage);
            break;
        case FileDamage::SmallPageSize:
            putTwoBytes(bytes, 16, 1024);
            break;
        case FileDamage::LargePageSize:
            putTwoBytes(bytes, 16, 16384);
            break;
        case FileDamage::PageSizeByte:
            bytes[17] = 0x10;
            break;
        case FileDamage::PayloadByte:
            bytes[21] = 0x41;
            break;
        case FileDamage::AbsurdCellCounts: {
            // The leaves keep their marker; their cell count is beyond what a page can hold.
            int damaged = 0;
            for (size_t page = pages / 4; page < pages && damaged < 50; page += 2) {
                if (static_cast<unsigned char>(bytes[page * kPage]) != kTableLeaf) continue;
                putTwoBytes(bytes, page * kPage + 3, 0xFFFF);
                ++damaged;
            }
            break;
        }
    }
}

bool writeLibraryDamaged(const std::string& path, int games, FileDamage damage, std::string& why) {
    if (!writeWholeLibrary(path, games, why)) return false;
    std::string bytes;
    if (!readFile(path, bytes)) {
        why = "the library file could not be read back";
        return false;
    }
    damageLibraryBytes(bytes, damage);
    if (!writeFileAtomic(path, bytes)) {
        why = "the damaged file could not be written";
        return false;
    }
    return true;
}

}  // namespace qn::test
