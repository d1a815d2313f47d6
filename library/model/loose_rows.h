#pragma once
// Library rows found on a page alone (page_scan.h), with no table left to say whose they are:
// told apart by their shape. A kept value is a key and a value; a record row is an id, an owner
// and the record, which carries a field only its kind has.
#include <cstddef>
#include <string>

#include "library/model/row_table.h"

struct sqlite3_stmt;

namespace qn {

// The table of a row as the page scan hands it on (columns 1 to 4: the row's first four values).
RowTable tableOfLooseRow(sqlite3_stmt* row);

// Whether the pages of the file hold rows of library records (an emulator, a folder or a game),
// read page by page through a working copy at `scratch`, which is removed again.
bool pagesHoldLibraryRows(const std::string& file, const std::string& scratch);

// The games whose rows lie on the pages of the file, each once, read the same way.
size_t gamesOnPages(const std::string& file, const std::string& scratch);

}  // namespace qn
