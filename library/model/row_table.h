#pragma once
// The library's four tables, by number: what a row of the library file belongs to. A row found on a
// page alone (page_scan.h), with no table left to say whose it is, is told by its shape: a kept
// value is a key and a value; a record row is an id, an owner and the record, which carries a field
// only its kind has.

struct sqlite3_stmt;

namespace qn {

enum RowTable { kRowEmulators, kRowFolders, kRowGames, kRowMeta, kRowNone };

// The table of a row as the page scan hands it on (columns 1 to 4: the row's first four values).
RowTable tableOfLooseRow(sqlite3_stmt* row);

}  // namespace qn
