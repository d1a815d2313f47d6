#pragma once
// Reads every row of a library table that can still be read, also when pages of the file are
// damaged: a plain read of the table stops at the first damaged page and loses every row after
// it. The rows are read in rowid order; where SQLite finds a page damaged (or the disk cannot read
// it), the walk goes on at the next row that reads, and looks up each rowid it stepped over (up to
// a bound) on its own, which finds the rows on undamaged pages among damaged ones.
#include <functional>
#include <string>

#include "library/model/library_errors.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qn {

struct RowWalk {
    bool stopped = false;  // `row` asked to stop
    bool damaged = false;  // rows were stepped over because their pages could not be read
    int code = 0;          // the first failure's extended SQLite code; 0 without one
    LibraryError error;    // and its explanation
};

// Calls `row` with the statement on each row: column 0 is the rowid, the columns asked for
// ("id, json") follow. `row` returns false to stop the walk. A failure that is not damage (the
// disk vanished, no memory) ends the walk at the rows read so far.
RowWalk walkRows(sqlite3* db, const std::string& table, const std::string& columns,
                 const std::function<bool(sqlite3_stmt*)>& row);

}  // namespace qn
