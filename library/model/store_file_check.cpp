// What the store makes of a library file before it reads or writes anything in it: whether the
// pages are where its header says, whether it is a database at all, and whether it still has its
// tables. A file found damaged here is only read from then on.
#include <sqlite3.h>

#include <string>

#include "foundation/log.h"
#include "library/model/file_pages.h"
#include "library/model/library_errors.h"
#include "library/model/loose_rows.h"
#include "library/model/page_scan.h"
#include "library/model/store.h"
#include "library/model/store_internals.h"

namespace qn {

using namespace store_parts;

namespace {

// The pages of a library without a record: the schema's, and a table and its index of ids for
// each of the four tables.
constexpr uint64_t kEmptyLibraryPages = 9;

// The tables the file's schema lists; -1 when it cannot be read.
int tableCount(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    int tables = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table'", -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        tables = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    return tables;
}

}  // namespace

Store::Internals::FileState Store::Internals::checkFile(Store& store, LibraryError& error) {
    Internals& in = *store.in_;
    const FilePages pages = readFilePages(in.path);
    if (pages.bytes == 0) return FileState::Sound;  // a new library
    const auto damaged = [&](const LibraryError& found, bool tablesReadable) QN_REQUIRES(store.mutex) {
        keepAsFound(store, found);
        in.tablesUnreadable = !tablesReadable;
        // A file shorter than its header says is read only with the schema writable; nothing is
        // written (query_only).
        execStatement(store.db, "PRAGMA writable_schema=ON");
        return FileState::Damaged;
    };
    // SQLite would read, and write, every page at the wrong place.
    if (pages.pageSize != 0 && pages.declaredPageSize != 0 && pages.declaredPageSize != pages.pageSize) {
        log("The library file " + in.path + " declares pages of " + std::to_string(pages.declaredPageSize) +
            " bytes, but its pages are laid out in " + std::to_string(pages.pageSize));
        return damaged(libraryError(SQLITE_CORRUPT, ""), false);
    }
    const int tables = tableCount(store.db);
    if (tables < 0) {
        const int code = sqlite3_extended_errcode(store.db);
        const LibraryError found = libraryError(store.db);
        if ((code & 0xFF) == SQLITE_NOTADB) {
            // The first page is no database page: overwritten, or its header torn. It is the
            // library's, damaged, when the other pages hold library rows; else it may be no library.
            if (pagesHoldLibraryRows(in.path, pageScanScratch(in.path))) return damaged(found, false);
        } else if (isDamage(code)) {
            // Damaged pages, or a file that ends before its last page (cut short by a full disk or
            // a copy that stopped): read as it is, so that the rows still on its pages show and
            // can be rebuilt into a new file.
            return damaged(found, true);
        }
        // Not a database, or one that cannot hold the library: said instead of showing an empty
        // library whose every change would fail.
        error = found;
        return FileState::Refused;
    }
    // A schema with no table on a file of many pages: the first page was lost or written stale,
    // and the tables on the other pages must not be written over by new ones.
    const uint64_t filePages = pages.bytes / pages.readingPageSize();
    if (tables == 0 && filePages > 1 &&
        (filePages > 2 * kEmptyLibraryPages || pagesHoldLibraryRows(in.path, pageScanScratch(in.path)))) {
        log("The library file " + in.path + " lists no table on " + std::to_string(filePages) + " pages");
        return damaged(libraryError(SQLITE_CORRUPT, ""), false);
    }
    return FileState::Sound;
}

}  // namespace qn
