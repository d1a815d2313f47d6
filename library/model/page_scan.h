#pragma once
// Reads the rows on every page of a database file that holds rows, whichever pages above them
// are lost. A table's rows are reached from its first page down: when that page, or one on the
// way, is overwritten, every row below it is out of reach of a query, though each is still
// whole on its own page. SQLite itself reads the pages here: a working copy of the file gets a
// new first page whose schema names each page that holds rows as a table of its own, so every
// such page is read as a table is, its rows, their long texts on further pages and its damage
// judged by SQLite, each page's rows in the order its cells are listed. The write-ahead log's
// committed pages are read over the file's (write_ahead_log.h), and a rollback journal another
// program left is laid back over them first, as SQLite lays it back. A page freed keeps the rows it
// held when it was freed (unless its writer wrote it over with zeros). Where the schema lists the
// library's tables soundly, the pages their trees reach are live and a page no tree reaches holds
// old rows, but for those of a part of its table's tree that does not read (tree_walk.h): those are
// read where the indexes of ids do not read whole (all of a table's, where its index lists a row its
// tree leads nowhere near; all of a page's, where the list of free pages reads whole and does not
// name it). An old row is read only where an index of the file still lists its id, and all of a
// page's rows where the indexes list most of them (a live page cut off from its tree). Where the schema does not, the pages the list of free pages names hold the
// old rows. The pages are read by the size they are laid out in, whatever the file's header says
// (file_pages.h).
#include <functional>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace qn {

struct PageScan {
    bool stopped = false;     // `row` asked to stop
    size_t pages = 0;         // pages read for rows
    size_t missingPages = 0;  // pages the file's header counts beyond its end (a file cut short)
    std::string error;        // why the file could not be read page by page; "" when it was
    bool diskFull = false;    // it could not, for want of room on the drive for its working copy
};

// Calls `key` (when given) with the first value of each entry found on a page of an index, where it
// is a text: what the file's indexes list, also of rows whose pages are lost. Then calls `row` with
// the statement on each row found: column 0 is the row's rowid, columns 1 to 4 the row's first four
// values (NULL where the row has fewer); the rows of live pages first, then those of free pages
// that an index lists. The same row may come twice when pages of the file repeat it. `scratch`
// names the working copy; it is removed again, and also when found left over by a scan cut short.
PageScan scanRowPages(const std::string& file, const std::string& scratch,
                      const std::function<bool(sqlite3_stmt*)>& row,
                      const std::function<void(std::string_view)>& key = {});

// The working copy's name for a scan of the library file, beside it.
std::string pageScanScratch(const std::string& library);

// Removes a database file and the files SQLite keeps beside it.
void removeDatabaseFiles(const std::string& path);

}  // namespace qn
