#include "library/model/page_scan.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/log.h"
#include "library/model/file_pages.h"
#include "library/model/row_walk.h"
#include "platform/files.h"

namespace qn {
namespace {

constexpr size_t kHeaderSize = 100;
// The first byte of a page that holds a table's rows (a leaf of the table's tree), and of one that
// holds the entries of an index (a leaf of the index's tree).
constexpr unsigned char kTableLeaf = 0x0D;
constexpr unsigned char kIndexLeaf = 0x0A;

uint32_t bigEndian32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

void putBigEndian32(unsigned char* bytes, uint32_t value) {
    for (int i = 3; i >= 0; --i, value >>= 8) bytes[i] = static_cast<unsigned char>(value & 0xFF);
}

using FilePointer = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

bool readPage(std::FILE* file, uint32_t pageSize, uint64_t page, std::vector<unsigned char>& bytes) {
    bytes.resize(pageSize);
    return std::fseek(file, static_cast<long>((page - 1) * pageSize), SEEK_SET) == 0 &&
           std::fread(bytes.data(), 1, pageSize, file) == pageSize;
}

// A copy of the file with its write-ahead log folded in, so that its pages are the database as
// SQLite last committed it; why it could not be made, or "". A header that does not fit the pages
// is mended in the copy first, so that SQLite takes the copy; `headerTrusted` says whether what the
// header says of the pages (their count, the free ones) can be believed, `diskFull` whether the copy
// failed for want of room.
std::string makeWorkingCopy(const std::string& file, const std::string& scratch, bool& headerTrusted,
                            bool& diskFull) {
    for (const std::string& suffix : {std::string(), std::string("-wal")}) {
        const std::optional<platform::PathFacts> facts = platform::pathFacts(file + suffix, true);
        if (!suffix.empty() && (!facts || facts->size == 0)) continue;
        const platform::File copy = platform::createExclusiveForWriting(scratch + suffix, std::nullopt);
        const platform::CopyResult copied =
            copy.isOpen() ? platform::copyFileDurably(file + suffix, copy) : platform::CopyResult::Failed;
        if (copied != platform::CopyResult::Copied) {
            diskFull = copied == platform::CopyResult::DiskFull;
            return platform::lastFileError();
        }
    }
    const FilePages pages = readFilePages(scratch);
    headerTrusted = pages.headerFitsPages();
    if (!headerTrusted && !repairFileHeader(scratch, pages.readingPageSize())) return platform::lastFileError();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(scratch.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        // A file cut short is read only with the schema writable.
        sqlite3_exec(db, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr);
        // Without a statement, which would read the schema first: the first page may be lost.
        if (sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK) {
            log("Library page scan: the write-ahead log of " + file + " could not be folded in: " + sqlite3_errmsg(db));
        }
    }
    sqlite3_close_v2(db);
    platform::removeFile(scratch + "-wal");
    platform::removeFile(scratch + "-shm");
    return {};
}

// The first page of an empty database with that page size, its header saying the file has
// `pages` pages and no free ones.
std::optional<std::vector<unsigned char>> emptyFirstPage(uint32_t pageSize, uint32_t pages) {
    sqlite3* db = nullptr;
    std::optional<std::vector<unsigned char>> page;
    const std::string setup = "PRAGMA page_size=" + std::to_string(pageSize) + "; PRAGMA user_version=1";
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) {
        sqlite3_int64 size = 0;
        unsigned char* image = sqlite3_serialize(db, "main", &size, 0);
        if (image != nullptr && size >= static_cast<sqlite3_int64>(pageSize)) {
            page.emplace(image, image + pageSize);
            putBigEndian32(page->data() + 28, pages);  // the database's size in pages
        }
        sqlite3_free(image);
    }
    sqlite3_close_v2(db);
    return page;
}

class Scan {
public:
    Scan(const std::string& scratch, bool headerTrusted, const std::function<bool(sqlite3_stmt*)>& row,
         const std::function<void(sqlite3_stmt*)>& key)
        : scratch_(scratch), headerTrusted_(headerTrusted), row_(row), key_(key) {}

    PageScan run() {
        if (!findRowPages() || !nameEachPage()) return result_;
        readEachPage();
        return result_;
    }

private:
    // The pages that hold rows, and the file's page size, from the working copy's own bytes: the
    // size its pages are laid out in, whatever its header says.
    bool findRowPages() {
        const FilePages facts = readFilePages(scratch_);
        FilePointer file(std::fopen(scratch_.c_str(), "rbe"), std::fclose);
        if (!file || facts.bytes < kHeaderSize) {
            result_.error = "the file is too short to hold a database";
            return false;
        }
        pageSize_ = facts.readingPageSize();
        const uint64_t pages = facts.bytes / pageSize_;
        if (pages == 0 || pages > UINT32_MAX) {
            result_.error = "the file holds no whole page";
            return false;
        }
        pages_ = static_cast<uint32_t>(pages);
        // What the header says of the pages, only when it is the header of these pages.
        if (headerTrusted_ && facts.countedPages > pages_) result_.missingPages = facts.countedPages - pages_;
        const std::vector<bool> free =
            freePages(file.get(), headerTrusted_ && facts.headerFitsPages() ? facts.firstFreeListPage : 0);
        std::vector<unsigned char> page;
        for (uint32_t number = 2; number <= pages_; ++number) {
            if (!readPage(file.get(), pageSize_, number, page)) break;
            if (free[number]) continue;
            if (page[0] == kTableLeaf) {
                rowPages_.push_back(number);
                rowIds_.push_back(rowIdsOf(page));
            }
            if (page[0] == kIndexLeaf) keyPages_.push_back(number);
        }
        return true;
    }

    // The rowids of the cells on a leaf of a table, as far as its cells can be read.
    std::optional<RowIdRange> rowIdsOf(const std::vector<unsigned char>& page) const {
        std::optional<RowIdRange> range;
        const uint32_t cells = static_cast<uint32_t>(page[3]) << 8 | page[4];
        for (uint32_t i = 0; i < cells && 8 + 2 * i + 1 < pageSize_; ++i) {
            size_t at = static_cast<size_t>(page[8 + 2 * i]) << 8 | page[8 + 2 * i + 1];
            if (at < 8 || at >= pageSize_) continue;
            if (!readVarint(page, at) || at >= pageSize_) continue;  // the row's length
            const std::optional<uint64_t> rowId = readVarint(page, at);
            if (!rowId) continue;
            const auto id = static_cast<int64_t>(*rowId);
            if (!range) range = RowIdRange{id, id};
            range->lowest = std::min(range->lowest, id);
            range->highest = std::max(range->highest, id);
        }
        return range;
    }

    // A varint of the file format at `at` inside the page; `at` moves past it.
    std::optional<uint64_t> readVarint(const std::vector<unsigned char>& page, size_t& at) const {
        uint64_t value = 0;
        for (int i = 0; i < 9; ++i, ++at) {
            if (at >= pageSize_) return std::nullopt;
            const unsigned char byte = page[at];
            if (i == 8) {
                ++at;
                return value << 8 | byte;
            }
            value = value << 7 | (byte & 0x7F);
            if ((byte & 0x80) == 0) {
                ++at;
                return value;
            }
        }
        return value;
    }

    // Pages on the file's list of free pages: what they still held was written over with zeros
    // as they were freed. A list that leads off the file or around in a circle is followed no
    // further, and one that names a leaf holding rows is wrong there: such a page is read.
    std::vector<bool> freePages(std::FILE* file, uint32_t firstTrunk) const {
        std::vector<bool> free(static_cast<size_t>(pages_) + 1, false);
        std::vector<unsigned char> trunk;
        std::vector<unsigned char> leaf;
        const auto holdsRows = [&](const std::vector<unsigned char>& page) {
            return page[0] == kTableLeaf && (page[3] != 0 || page[4] != 0);
        };
        for (uint32_t number = firstTrunk; number >= 2 && number <= pages_ && !free[number];) {
            if (!readPage(file, pageSize_, number, trunk) || holdsRows(trunk)) break;
            free[number] = true;
            const uint32_t listed = std::min<uint32_t>(bigEndian32(&trunk[4]), pageSize_ / 4 - 2);
            for (uint32_t i = 0; i < listed; ++i) {
                const uint32_t page = bigEndian32(&trunk[8 + 4 * i]);
                if (page < 2 || page > pages_) continue;
                free[page] = !readPage(file, pageSize_, page, leaf) || !holdsRows(leaf);
            }
            number = bigEndian32(&trunk[0]);
        }
        return free;
    }

    // Gives the copy a first page whose schema has a table "page_<n>" on each page that holds
    // rows. Whatever the old first page held is not needed: the tables are found by their pages.
    bool nameEachPage() {
        const std::optional<std::vector<unsigned char>> first = emptyFirstPage(pageSize_, pages_);
        FilePointer file(std::fopen(scratch_.c_str(), "r+be"), std::fclose);
        if (!first || !file || std::fwrite(first->data(), 1, first->size(), file.get()) != first->size() ||
            std::fclose(file.release()) != 0) {
            result_.error = "its working copy could not be prepared (" + platform::lastFileError() + ")";
            return false;
        }
        sqlite3* db = nullptr;
        bool named = sqlite3_open_v2(scratch_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                     sqlite3_exec(db, "PRAGMA writable_schema=ON; BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_stmt* insert = nullptr;
        // An index page is read as an index of one value (the entry's first) on a table of its
        // own that stays empty.
        named = named && sqlite3_exec(db, "CREATE TABLE keys (c0)", nullptr, nullptr, nullptr) == SQLITE_OK &&
                sqlite3_prepare_v2(db,
                                   "INSERT INTO sqlite_schema (type, name, tbl_name, rootpage, sql) VALUES "
                                   "(?3, ?1, iif(?3 = 'table', ?1, 'keys'), ?2, iif(?3 = 'table', "
                                   "'CREATE TABLE ' || ?1 || ' (c0, c1, c2, c3)', 'CREATE INDEX ' || ?1 || ' ON keys (c0)'))",
                                   -1, &insert, nullptr) == SQLITE_OK;
        for (const auto& [pages, kind] : {std::pair(&rowPages_, "table"), std::pair(&keyPages_, "index")}) {
            for (size_t i = 0; named && i < pages->size(); ++i) {
                const uint32_t page = (*pages)[i];
                const std::string name = pages == &rowPages_ ? tableName(page) : indexName(page);
                sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(insert, 2, page);
                sqlite3_bind_text(insert, 3, kind, -1, SQLITE_STATIC);
                named = sqlite3_step(insert) == SQLITE_DONE;
                sqlite3_reset(insert);
            }
        }
        sqlite3_finalize(insert);
        named = named && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!named) result_.error = std::string("its working copy could not be prepared (") + sqlite3_errmsg(db) + ")";
        sqlite3_close_v2(db);
        return named;
    }

    void readEachPage() {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(scratch_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            result_.error = std::string("its working copy could not be opened (") + sqlite3_errmsg(db) + ")";
            sqlite3_close_v2(db);
            return;
        }
        // One read of the copy for all of its pages.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (size_t i = 0; i < rowPages_.size(); ++i) {
            const uint32_t page = rowPages_[i];
            const RowWalk walk = walkRows(db, tableName(page), "c0, c1, c2, c3", row_, 0, rowIds_[i]);
            ++result_.pages;
            if (walk.stopped) {
                result_.stopped = true;
                break;
            }
            if (walk.code != 0 && !walk.damaged) {
                result_.error = walk.error.text();
                break;
            }
        }
        // An index page's entries in order, up to the first that cannot be read.
        for (size_t i = 0; key_ && !result_.stopped && result_.error.empty() && i < keyPages_.size(); ++i) {
            sqlite3_stmt* entries = nullptr;
            const std::string sql = "SELECT c0 FROM keys INDEXED BY " + indexName(keyPages_[i]);
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &entries, nullptr) == SQLITE_OK) {
                while (sqlite3_step(entries) == SQLITE_ROW) key_(entries);
            }
            sqlite3_finalize(entries);
        }
        if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
    }

    static std::string tableName(uint32_t page) { return "page_" + std::to_string(page); }
    static std::string indexName(uint32_t page) { return "keys_" + std::to_string(page); }

    const std::string& scratch_;
    bool headerTrusted_;
    const std::function<bool(sqlite3_stmt*)>& row_;
    const std::function<void(sqlite3_stmt*)>& key_;
    PageScan result_;
    uint32_t pageSize_ = 0;
    uint32_t pages_ = 0;
    std::vector<uint32_t> rowPages_;
    std::vector<std::optional<RowIdRange>> rowIds_;  // of each of rowPages_
    std::vector<uint32_t> keyPages_;
};

}  // namespace

std::string pageScanScratch(const std::string& library) { return library + ".rebuilding-pages"; }

void removeDatabaseFiles(const std::string& path) {
    platform::removeFile(path);
    for (const char* companion : {"-wal", "-shm", "-journal"}) platform::removeFile(path + companion);
}

PageScan scanRowPages(const std::string& file, const std::string& scratch,
                      const std::function<bool(sqlite3_stmt*)>& row, const std::function<void(sqlite3_stmt*)>& key) {
    removeDatabaseFiles(scratch);
    PageScan result;
    bool headerTrusted = false;
    bool diskFull = false;
    if (std::string why = makeWorkingCopy(file, scratch, headerTrusted, diskFull); !why.empty()) {
        result.diskFull = diskFull;
        result.error = "it could not be copied to be read page by page (" + why + ")";
    } else {
        result = Scan(scratch, headerTrusted, row, key).run();
    }
    removeDatabaseFiles(scratch);
    if (!result.error.empty()) log("Library page scan of " + file + ": " + result.error);
    return result;
}

}  // namespace qn
