// What the store makes of a library file before it reads or writes anything in it: whether the
// pages are where its header says, whether it is a database at all, and whether it still has its
// tables. A file found damaged here is only read from then on.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "foundation/log.h"
#include "library/model/file_pages.h"
#include "library/model/library_errors.h"
#include "library/model/loose_rows.h"
#include "library/model/page_scan.h"
#include "library/model/query_number.h"
#include "library/model/store.h"
#include "library/model/store_internals.h"
#include "library/model/table_list.h"
#include "platform/files.h"

namespace qn {

using namespace store_parts;

namespace {

// The pages of a library without a record: the schema's, and a table and its index of ids for
// each of the four tables.
constexpr uint64_t kEmptyLibraryPages = 9;
// Rows on the pages of table leaves beyond those the tables hold, before the pages are read for the
// games they hold.
constexpr uint64_t kLeafCellsBeyondRows = 64;

// The tables the file's schema lists; -1 when it cannot be read.
int tableCount(sqlite3* db) {
    return static_cast<int>(queryNumber(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table'"));
}

// What counting the tables' rows found.
enum class Rows { Found, Unreadable, GamesElsewhere };

// Counts the rows of each table: one whose first page is no page of a table (an index's, or none)
// cannot be counted. Then whether the games table holds far fewer games than the file's pages: its
// first page is another table's page, or a page of its own tree below the first. First by the
// cells on the file's leaves (a read of each page's first bytes), then, when they are many more
// than the tables' rows, by the games on the pages themselves. Both read the pages as the tables
// do, the log's committed pages over the file's, and leave out the free pages, whose rows are old.
Rows countRows(sqlite3* db, const std::string& file, const FilePages& pages) {
    int64_t rows = 0;
    int64_t games = 0;
    for (const char* table : {"emulators", "folders", "games", "meta"}) {
        const int64_t count = queryNumber(db, std::string("SELECT count(*) FROM ") + table);
        if (count < 0) return isDamage(sqlite3_extended_errcode(db)) ? Rows::Unreadable : Rows::Found;
        rows += count;
        if (std::string_view(table) == "games") games = count;
    }
    if (tableLeafCells(file, pages) <= 2 * static_cast<uint64_t>(rows) + kLeafCellsBeyondRows) return Rows::Found;
    return gamesOnPages(file, pageScanScratch(file)) > 2 * static_cast<uint64_t>(games) ? Rows::GamesElsewhere
                                                                                          : Rows::Found;
}

}  // namespace

Store::Internals::FileState Store::Internals::checkFile(Store& store, LibraryError& error) {
    Internals& in = *store.in_;
    // A rollback journal beside the file is its own log (another program's change, a page size or
    // a VACUUM, cut short): SQLite lays its pages back at the first read, and only the file as it
    // is then may be judged by its bytes. A journal SQLite cannot lay back (a full drive, a file it
    // may not write) leaves a file that is none of the two.
    if (platform::pathFacts(in.path + "-journal", false) && queryNumber(store.db, "SELECT count(*) FROM sqlite_schema") < 0) {
        if (const int code = sqlite3_extended_errcode(store.db); !isDamage(code)) {
            error = libraryError(store.db);
            return FileState::Refused;
        }
    }
    const FilePages pages = readFilePages(in.path);
    if (pages.bytes == 0) return FileState::Sound;  // a new library
    // By table, whether the load passes it over.
    constexpr bool kNoTableRead[kTableCount] = {true, true, true};
    constexpr bool kEveryTableRead[kTableCount] = {false, false, false};
    const auto damaged = [&](const LibraryError& found, const bool (&unreadable)[kTableCount]) QN_REQUIRES(store.mutex) {
        keepAsFound(store, found);
        std::copy(std::begin(unreadable), std::end(unreadable), std::begin(in.tableUnreadable));
        // A file shorter than its header says is read only with the schema writable; nothing is
        // written (query_only).
        execStatement(store.db, "PRAGMA writable_schema=ON");
        return FileState::Damaged;
    };
    // SQLite would read, and write, every page at the wrong place.
    if (pages.pageSize != 0 && pages.declaredPageSize != 0 && pages.declaredPageSize != pages.pageSize) {
        log("The library file " + in.path + " declares pages of " + std::to_string(pages.declaredPageSize) +
            " bytes, but its pages are laid out in " + std::to_string(pages.pageSize));
        return damaged(libraryError(SQLITE_CORRUPT, ""), kNoTableRead);
    }
    const int tables = tableCount(store.db);
    const LibraryError found = tables < 0 ? libraryError(store.db) : libraryError(SQLITE_CORRUPT, "");
    const int code = sqlite3_extended_errcode(store.db);
    // A fixed field of the header torn or flipped (its format's name, the schema's format number,
    // the texts' encoding): SQLite refuses the file, or reads its texts wrongly. It is the
    // library's, damaged, when the pages hold library rows.
    const bool headerTorn = !pages.headerWhole || (tables < 0 && (code & 0xFF) == SQLITE_NOTADB);
    if (headerTorn && pagesHoldLibraryRows(in.path, pageScanScratch(in.path))) {
        log("The library file " + in.path + " has a damaged header");
        return damaged(found, kNoTableRead);
    }
    if (tables < 0) {
        // Damaged pages, or a file that ends before its last page (cut short by a full disk or
        // a copy that stopped): read as it is, so that the rows still on its pages show and
        // can be rebuilt into a new file.
        if (!headerTorn && isDamage(code)) return damaged(found, kEveryTableRead);
        // Not a database, or one that cannot hold the library: said instead of showing an empty
        // library whose every change would fail.
        error = found;
        return FileState::Refused;
    }
    // A schema with no table, or with tables missing, on a file of many pages: the first page was
    // lost or written stale, and the tables on the other pages must not be written over by new
    // ones. A table listed wrongly is read by its pages alone. A few pages without a row are a
    // library whose making was cut short: the tables missing are made.
    const uint64_t filePages = pages.bytes / pages.readingPageSize();
    const TableList list = readTableList(store.db);
    if (!list.whole()) {
        const bool cutShort = !list.anyWrong && filePages <= 2 * kEmptyLibraryPages &&
                              !pagesHoldLibraryRows(in.path, pageScanScratch(in.path));
        if (!cutShort) {
            log("The library file " + in.path + " lists its tables wrongly (" + std::to_string(tables) + " listed on " +
                std::to_string(filePages) + " pages)");
            bool unreadable[kTableCount] = {};
            for (int t = 0; t < kTableCount; ++t) unreadable[t] = !list.sound[t];
            return damaged(libraryError(SQLITE_CORRUPT, ""), unreadable);
        }
    } else {
        switch (countRows(store.db, in.path, pages)) {
            case Rows::Found:
                break;
            case Rows::Unreadable:
                // Also a table the load does not read (the kept values), before anything is written.
                return damaged(libraryError(store.db), kEveryTableRead);
            case Rows::GamesElsewhere: {
                log("The library file " + in.path + " holds far more games on its pages than its games table leads to");
                constexpr bool kGamesNotRead[kTableCount] = {false, false, true};
                return damaged(libraryError(SQLITE_CORRUPT, ""), kGamesNotRead);
            }
        }
    }
    return FileState::Sound;
}

}  // namespace qn
