#pragma once
// Reads every row of a library table that can still be read, also when pages of the file are
// damaged: a plain read of the table stops at the first damaged page and loses every row after
// it. The rows are read in rowid order; where SQLite finds a page damaged (or the disk cannot read
// it), the walk goes on at the next row that reads, and looks up each rowid it stepped over (up to
// a bound) on its own, which finds the rows on undamaged pages among damaged ones.
//
// Every walk ends, however the file is damaged: each row is handed on once, the walk never goes
// back to rowids it has passed, and its work is bounded by what the file can hold. A leaf whose
// cells are out of order, or pages that lead back to rows already read, are damage like any other.
#include <cstdint>
#include <functional>
#include <string>

#include "library/model/library_errors.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qn {

struct RowWalk {
    bool stopped = false;  // `row` asked to stop
    bool damaged = false;  // rows were stepped over because their pages could not be read
    bool noTable = false;  // the table could not be found by its name (the schema does not list it)
    int code = 0;          // the first failure's extended SQLite code; 0 without one
    LibraryError error;    // and its explanation
};

// Calls `row` with the statement on each row: column 0 is the rowid, the columns asked for
// ("id, json") follow. `row` returns false to stop the walk. A failure that is not damage (the
// disk vanished, no memory) ends the walk at the rows read so far. `stepsAtMost` bounds the rows,
// look-ups and probes SQLite is asked for (0: a bound from the size of the database's files); a
// walk that reaches it ends as damaged. The rowids stepped over are looked up until a run of
// look-ups finds nothing. From its first damage on, the walk is one read of the database (one
// transaction, unless the caller has one open).
RowWalk walkRows(sqlite3* db, const std::string& table, const std::string& columns,
                 const std::function<bool(sqlite3_stmt*)>& row, uint64_t stepsAtMost = 0);

}  // namespace qn
