#pragma once
// What a library file's list of tables (its schema, on the first page) says of the library's four
// tables, checked before the file is read by them or written to: each table and its index of ids
// listed, each on a first page of its own inside the file, and each readable by the columns the
// library keeps. One wrong byte there (a table's first page taken from another table, an entry
// cut off, a column's name) leaves a file SQLite reads without a complaint, as an empty library
// or as another table's rows; a table the list gets wrong is read page by page instead.
#include <cstdint>

#include "library/model/row_table.h"

struct sqlite3;

namespace qn {

struct TableList {
    bool readable = false;               // the list itself could be read
    bool listed[kRowNone] = {};          // by table: listed as a table
    bool sound[kRowNone] = {};           // listed, with its index of ids, on pages of their own, readable
    bool anyListed = false;              // any of the four
    bool anyWrong = false;               // one is listed, but not soundly

    bool whole() const {
        for (const bool s : sound) {
            if (!s) return false;
        }
        return true;
    }
};

// The list as the connection reads it.
TableList readTableList(sqlite3* db);

}  // namespace qn
