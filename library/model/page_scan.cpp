#include "library/model/page_scan.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/log.h"
#include "library/model/file_pages.h"
#include "library/model/library_errors.h"
#include "library/model/query_number.h"
#include "library/model/sqlite_file_format.h"
#include "library/model/row_table.h"
#include "library/model/table_list.h"
#include "library/model/tree_walk.h"
#include "library/model/write_ahead_log.h"
#include "platform/files.h"

namespace qn {
namespace {

using namespace sqlite_file;

using FilePointer = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// A copy of the file with its write-ahead log folded in, so that its pages are the database as
// SQLite last committed it; why it could not be made, or "". A header that does not fit the pages
// is mended in the copy first, so that SQLite takes the copy; `headerTrusted` says whether what the
// header says of the pages (their count, the free ones) can be believed, `diskFull` whether the copy
// failed for want of room.
std::string makeWorkingCopy(const std::string& file, const std::string& scratch, bool& headerTrusted,
                            bool& diskFull) {
    const auto copyOf = [&](const std::string& from, const std::string& to) {
        const platform::File copy = platform::createExclusiveForWriting(to, std::nullopt);
        const platform::CopyResult copied =
            copy.isOpen() ? platform::copyFileDurably(from, copy) : platform::CopyResult::Failed;
        diskFull = copied == platform::CopyResult::DiskFull;
        return copied == platform::CopyResult::Copied;
    };
    if (!copyOf(file, scratch)) return platform::lastFileError();
    // A rollback journal another program's change left when it was cut short holds the file's pages
    // as they were before it: SQLite lays them back before anything of the copy is read, as it
    // would on the file itself (until then the pages may be half of one layout, half of another).
    const std::string journal = file + "-journal";
    if (const auto facts = platform::pathFacts(journal, false); facts && facts->isRegular && facts->size > 0) {
        if (!copyOf(journal, scratch + "-journal")) return platform::lastFileError();
        sqlite3* db = nullptr;
        int code = sqlite3_open_v2(scratch.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        if (code == SQLITE_OK && queryNumber(db, "SELECT count(*) FROM sqlite_schema") < 0) {
            code = sqlite3_extended_errcode(db);
        }
        const std::string why = code == SQLITE_OK || isDamage(code) ? "" : libraryError(db).text();
        sqlite3_close_v2(db);
        platform::removeFile(scratch + "-journal");
        if (!why.empty()) {
            diskFull = (code & 0xFF) == SQLITE_FULL;
            return why;
        }
    }
    // Read from the log by its own format: SQLite folds a log only on a connection that has read the
    // database, which a file whose first page is lost does not let it do.
    FoldFailure failure = FoldFailure::Other;
    if (std::string why; !foldLogInto(scratch, file + "-wal", failure, why)) {
        diskFull = failure == FoldFailure::DiskFull;
        return why;
    }
    const FilePages pages = readFilePages(scratch);
    headerTrusted = pages.headerFitsPages();
    if (!headerTrusted && !repairFileHeader(scratch, pages.readingPageSize())) return platform::lastFileError();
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
            putBigEndian32(page->data() + kPageCountAt, pages);
        }
        sqlite3_free(image);
    }
    sqlite3_close_v2(db);
    return page;
}

class Scan {
public:
    Scan(const std::string& scratch, bool headerTrusted, const std::function<bool(sqlite3_stmt*)>& row,
         const std::function<void(std::string_view)>& key)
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
        if (facts.bytes < kHeaderBytes) {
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
        const uint32_t countedPages = headerTrusted_ ? facts.countedPages : 0;
        if (countedPages > pages_) result_.missingPages = countedPages - pages_;
        DatabasePages file(scratch_, pageSize_);
        // Where the schema lists the library's tables and their indexes soundly, the pages their trees
        // reach are the live ones (tree_walk.h); else those the list of free pages does not name (it may
        // be wrong: a page it names may be live, one it lost may be free).
        std::vector<bool> live;
        if (listTrees()) {
            walk_ = walkTrees(file, trees_, countedPages);
            indexesWhole_ = true;
            for (size_t t = 0; t < trees_.size(); ++t) {
                if (trees_[t].index) indexesWhole_ = indexesWhole_ && walk_->whole[t];
            }
            live = walk_->reached;
            // A list of free pages that reads whole, as long as the header counts it, names every free
            // page: a page neither a tree nor the list reaches is a live one cut off from its tree
            // (or written where another belongs), whatever a walk of a damaged tree made of its part.
            if (headerTrusted_ && !indexesWhole_) {
                std::vector<bool> free = file.freePages();
                std::vector<unsigned char> first;
                const auto listed = static_cast<uint32_t>(std::count(free.begin(), free.end(), true));
                if (file.read(1, first) && first.size() >= kHeaderBytes &&
                    bigEndian32(first.data() + kFreePageCountAt) == listed) {
                    notFree_.assign(free.size(), false);
                    for (size_t page = 0; page < free.size(); ++page) notFree_[page] = !free[page];
                }
            }
        } else {
            live.assign(static_cast<size_t>(file.count()) + 1, true);
            const std::vector<bool> free = headerTrusted_ ? file.freePages() : std::vector<bool>();
            for (size_t page = 0; page < free.size() && page < live.size(); ++page) live[page] = !free[page];
        }
        // Where a part of a table may be cut off, the rowids its live leaves hold and those its
        // index lists tell whether its tree leads to all of its rows.
        const bool weighParts = walk_ && !indexesWhole_;
        if (weighParts) {
            heldRowIds_.resize(trees_.size());
            listedRowIds_.resize(trees_.size());
        }
        file.forEachPage([&](uint32_t number, const unsigned char* page) {
            const bool isLive = number < live.size() && live[number];
            const size_t tree = weighParts && number < walk_->treeOf.size() ? walk_->treeOf[number] : 0;
            if (page[0] == kTableLeaf) {
                (isLive ? rowPages_ : looseRowPages_).push_back(number);
                cells_[number] = bigEndian16(page + kCellCountAt);
                if (tree > 0) readRowIds(page, heldRowIds_[tree - 1]);
            }
            if ((page[0] == kIndexLeaf || page[0] == kIndexInterior) && isLive) {
                readKeys(page, tree > 0 ? &listedRowIds_[tree - 1] : nullptr);
            }
        });
        if (weighParts) weighTables();
        return true;
    }

    // A table whose index lists a row its tree does not lead to, where no lost part of it held the
    // row, has a tree that is not its own all the way (a page written over its first page, or over
    // one on the way down, by another tree page whose rows fit): any of its rows may be cut off.
    void weighTables() {
        for (size_t index = 0; index < trees_.size(); ++index) {
            if (!trees_[index].index) continue;
            for (size_t table = 0; table < trees_.size(); ++table) {
                if (trees_[table].index || treeTables_[table] != treeTables_[index]) continue;
                for (const int64_t rowId : listedRowIds_[index]) {
                    if (heldRowIds_[table].count(rowId) == 0 && !walk_->wasOnGoneLeaf(table, rowId) &&
                        !walk_->mayBeCutOff(table, rowId)) {
                        walk_->cutOff[table] = {RowIdRange{0, std::numeric_limits<int64_t>::max(), true}};
                        break;
                    }
                }
            }
        }
    }

    // The rowids of a table leaf's cells, as far as its bytes allow.
    void readRowIds(const unsigned char* page, std::unordered_set<int64_t>& rowIds) const {
        const uint32_t cells = bigEndian16(page + kCellCountAt);
        for (uint32_t i = 0; i < cells && kLeafHeaderBytes + 2 * size_t{i} + 2 <= pageSize_; ++i) {
            size_t at = bigEndian16(page + kLeafHeaderBytes + 2 * i);
            if (at < kLeafHeaderBytes || !readVarint(page, at, pageSize_)) continue;
            if (const std::optional<uint64_t> rowId = readVarint(page, at, pageSize_)) {
                rowIds.insert(static_cast<int64_t>(*rowId));
            }
        }
    }

    // The trees the working copy's schema lists, the schema's own first, each with its table; false
    // when it cannot be read, or does not list the library's tables and their indexes of ids soundly
    // (table_list.h).
    bool listTrees() {
        sqlite3* db = nullptr;
        sqlite3_stmt* listed = nullptr;
        bool whole = false;
        // A file shorter than its header says is read only with the schema writable (nothing is written).
        if (sqlite3_open_v2(scratch_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr) == SQLITE_OK &&
            readTableList(db).whole() &&
            sqlite3_prepare_v2(db, "SELECT rootpage, type = 'index', tbl_name FROM sqlite_schema WHERE rootpage != 0",
                               -1, &listed, nullptr) == SQLITE_OK) {
            trees_.push_back({1, false});
            treeTables_.push_back(kRowNone);
            int rc = SQLITE_ROW;
            while ((rc = sqlite3_step(listed)) == SQLITE_ROW) {
                const sqlite3_int64 first = sqlite3_column_int64(listed, 0);
                if (first < 1 || first > UINT32_MAX) rc = SQLITE_CORRUPT;
                if (rc != SQLITE_ROW) break;
                trees_.push_back({static_cast<uint32_t>(first), sqlite3_column_int(listed, 1) != 0});
                treeTables_.push_back(tableNamed(textOf(listed, 2)));
            }
            whole = rc == SQLITE_DONE;
        }
        sqlite3_finalize(listed);
        sqlite3_close_v2(db);
        if (!whole) {
            trees_.clear();
            treeTables_.clear();
        }
        return whole;
    }

    // Whether a row of a page no tree reaches may be one of its table's own, cut off from it: where the
    // indexes of ids do not read whole, and its rowid lies inside a part of its table's tree that does
    // not read (a row of no table of the library is left to the caller). Without the trees, a page the
    // list of free pages does not name is read as a live one.
    bool mayBeCutOff(sqlite3_stmt* row) const {
        if (!walk_ || indexesWhole_) return false;
        const RowTable table = tableOfLooseRow(row);
        if (table == kRowNone) return true;
        const sqlite3_int64 rowId = sqlite3_column_int64(row, 0);
        for (size_t t = 0; t < trees_.size(); ++t) {
            if (!trees_[t].index && treeTables_[t] == table && walk_->mayBeCutOff(t, rowId)) return true;
        }
        return false;
    }

    static RowTable tableNamed(const std::string& name) {
        if (name == "emulators") return kRowEmulators;
        if (name == "folders") return kRowFolders;
        if (name == "games") return kRowGames;
        if (name == "meta") return kRowMeta;
        return kRowNone;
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
        named = named && sqlite3_prepare_v2(db,
                                            "INSERT INTO sqlite_schema (type, name, tbl_name, rootpage, sql) VALUES "
                                            "('table', ?1, ?1, ?2, 'CREATE TABLE ' || ?1 || ' (c0, c1, c2, c3)')",
                                            -1, &insert, nullptr) == SQLITE_OK;
        for (const std::vector<uint32_t>* pages : {&rowPages_, &looseRowPages_}) {
            for (size_t i = 0; named && i < pages->size(); ++i) {
                const uint32_t page = (*pages)[i];
                const std::string name = tableName(page);
                sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(insert, 2, page);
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
        const auto listed = [&](sqlite3_stmt* row) {
            return sqlite3_column_type(row, 1) == SQLITE_TEXT && listed_.count(textOf(row, 1)) > 0;
        };
        // The live pages' rows before any old one of the same id.
        for (size_t i = 0; i < rowPages_.size() && !result_.stopped && result_.error.empty(); ++i) {
            readRows(db, rowPages_[i], row_);
            ++result_.pages;
        }
        // A page no tree reaches (or, without them, one the list of free pages names) holds old rows,
        // but for the rows of a part of a tree that does not read. An old row is read only where an
        // index lists its id (a record of the same id was added again); all of the page's rows where
        // the indexes list most of them (an entry of an index damaged): a live page cut off from its
        // tree, or named free by a damaged list.
        const std::function<bool(sqlite3_stmt*)> listedOrCutOff = [&](sqlite3_stmt* row) {
            return !(listed(row) || mayBeCutOff(row)) || row_(row);
        };
        for (size_t i = 0; i < looseRowPages_.size() && !result_.stopped && result_.error.empty(); ++i) {
            size_t rows = 0;
            size_t listedRows = 0;
            readRows(db, looseRowPages_[i], [&](sqlite3_stmt* row) {
                ++rows;
                listedRows += listed(row);
                return true;
            });
            const uint32_t page = looseRowPages_[i];
            const bool cutOffPage = page < notFree_.size() && notFree_[page];
            readRows(db, page, 2 * listedRows > rows || cutOffPage ? row_ : listedOrCutOff);
            ++result_.pages;
        }
        if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
    }

    // Hands on the rows of one page in the order its cells are listed, whatever their rowids, and
    // steps past each cell SQLite finds damaged: a cell whose rowid a wrong byte made larger than
    // those after it hides none of them.
    void readRows(sqlite3* db, uint32_t page, const std::function<bool(sqlite3_stmt*)>& hand) {
        sqlite3_stmt* rows = nullptr;
        const std::string sql = "SELECT rowid, c0, c1, c2, c3 FROM " + tableName(page) + " LIMIT -1 OFFSET ?";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &rows, nullptr) != SQLITE_OK) {
            result_.error =
                std::string("page ") + std::to_string(page) + " could not be read (" + sqlite3_errmsg(db) + ")";
            sqlite3_finalize(rows);
            return;
        }
        // No more cells than the page says it holds, and a page SQLite cannot take at all (its
        // header damaged) is left after the first try.
        const int64_t cells = cells_[page];
        for (int64_t from = 0; from < cells;) {
            sqlite3_bind_int64(rows, 1, from);
            int rc = SQLITE_ROW;
            int64_t read = 0;
            while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
                ++read;
                if (!hand(rows)) {
                    result_.stopped = true;
                    break;
                }
            }
            if (result_.stopped || rc == SQLITE_DONE) break;
            const int code = rowReadResult(sqlite3_extended_errcode(db));
            sqlite3_reset(rows);
            if (!isDamage(code)) {
                result_.error = libraryError(code, sqlite3_errmsg(db)).text();
                break;
            }
            if (from == 0 && read == 0 && !countsRows(db, page)) break;
            // On after the cell that could not be read.
            from += read + 1;
        }
        sqlite3_finalize(rows);
    }

    // The first value of each entry of a page of an index (its leaves and the pages above them both
    // hold entries), where it is a text: the id or key the entry lists. Read by the file format,
    // as far as the page's bytes allow; an entry whose value does not lie whole on the page is
    // passed over.
    void readKeys(const unsigned char* page, std::unordered_set<int64_t>* rowIds) {
        const bool interior = page[0] == kIndexInterior;
        const size_t head = treeHeaderBytes(page[0]);
        const uint32_t cells = bigEndian16(page + kCellCountAt);
        // The most of an entry's bytes that lie on its page, by the format's rule for index pages.
        const uint64_t usable = pageSize_;
        const uint64_t mostLocal = (usable - 12) * 64 / 255 - 23;
        const uint64_t leastLocal = (usable - 12) * 32 / 255 - 23;
        for (uint32_t i = 0; i < cells && head + 2 * i + 1 < pageSize_; ++i) {
            size_t at = bigEndian16(page + head + 2 * i);
            if (at < head || at >= pageSize_) continue;
            if (interior) at += 4;  // the page below
            const std::optional<uint64_t> payload = readVarint(page, at, pageSize_);
            const size_t recordAt = at;
            const std::optional<uint64_t> headerLength = readVarint(page, at, pageSize_);
            const std::optional<uint64_t> kind = readVarint(page, at, pageSize_);
            if (!payload || !headerLength || !kind || *kind < 13 || *kind % 2 == 0) continue;
            // The entry's last value is the rowid of its row (an index of one column: the second).
            const std::optional<uint64_t> rowIdKind = readVarint(page, at, pageSize_);
            uint64_t local = *payload;
            if (local > mostLocal) {
                local = leastLocal + (*payload - leastLocal) % (usable - 4);
                if (local > mostLocal) local = leastLocal;
            }
            const uint64_t length = (*kind - 13) / 2;
            if (*headerLength + length > local || recordAt + *headerLength + length > pageSize_) continue;
            const std::string_view key(reinterpret_cast<const char*>(page) + recordAt + *headerLength, length);
            listed_.emplace(key);
            const size_t rowIdAt = recordAt + *headerLength + length;
            if (rowIds != nullptr && rowIdKind && *rowIdKind >= 1 && *rowIdKind <= 6) {
                static constexpr size_t kIntegerBytes[] = {0, 1, 2, 3, 4, 6, 8};
                const size_t bytes = kIntegerBytes[*rowIdKind];
                if (rowIdAt + bytes <= recordAt + local && rowIdAt + bytes <= pageSize_) {
                    // Big-endian, two's complement.
                    int64_t rowId = static_cast<signed char>(page[rowIdAt]);
                    for (size_t b = 1; b < bytes; ++b) rowId = static_cast<int64_t>(static_cast<uint64_t>(rowId) << 8) | page[rowIdAt + b];
                    rowIds->insert(rowId);
                }
            }
            if (key_) key_(key);
        }
    }

    // Whether SQLite takes the page as a leaf at all: it counts its cells.
    static bool countsRows(sqlite3* db, uint32_t page) {
        sqlite3_stmt* count = nullptr;
        const std::string sql = "SELECT count(*) FROM " + tableName(page);
        const bool counted = sqlite3_prepare_v2(db, sql.c_str(), -1, &count, nullptr) == SQLITE_OK &&
                             sqlite3_step(count) == SQLITE_ROW;
        sqlite3_finalize(count);
        return counted;
    }

    static std::string textOf(sqlite3_stmt* statement, int column) {
        const unsigned char* text = sqlite3_column_text(statement, column);
        return text == nullptr ? std::string()
                               : std::string(reinterpret_cast<const char*>(text),
                                             static_cast<size_t>(sqlite3_column_bytes(statement, column)));
    }

    static std::string tableName(uint32_t page) { return "page_" + std::to_string(page); }

    const std::string& scratch_;
    bool headerTrusted_;
    const std::function<bool(sqlite3_stmt*)>& row_;
    const std::function<void(std::string_view)>& key_;
    PageScan result_;
    uint32_t pageSize_ = 0;
    uint32_t pages_ = 0;
    std::vector<FileTree> trees_;       // as the schema lists them, the schema's own first
    std::vector<RowTable> treeTables_;  // by tree: its table
    std::optional<TreeWalk> walk_;      // of the trees, when the schema lists them soundly
    bool indexesWhole_ = false;         // the trees of the indexes read whole
    std::vector<uint32_t> rowPages_;       // leaves of a table that are live
    std::vector<uint32_t> looseRowPages_;  // and those that may hold old rows (tree_walk.h)
    std::unordered_map<uint32_t, uint32_t> cells_;  // by page, the cells its header counts
    std::unordered_set<std::string> listed_;  // the first values of the indexes' entries
    // By tree, where parts of a table may be cut off: the rowids a table's live leaves hold, and
    // those an index's entries list.
    std::vector<std::unordered_set<int64_t>> heldRowIds_;
    std::vector<std::unordered_set<int64_t>> listedRowIds_;
    // By page, where the indexes do not read whole and the list of free pages reads whole: the
    // pages it does not name.
    std::vector<bool> notFree_;
};

}  // namespace

std::string pageScanScratch(const std::string& library) { return library + ".rebuilding-pages"; }

void removeDatabaseFiles(const std::string& path) {
    platform::removeFile(path);
    for (const char* companion : {"-wal", "-shm", "-journal"}) platform::removeFile(path + companion);
}

PageScan scanRowPages(const std::string& file, const std::string& scratch,
                      const std::function<bool(sqlite3_stmt*)>& row, const std::function<void(std::string_view)>& key) {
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
