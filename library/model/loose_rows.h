#pragma once
// Library rows found on a page alone (page_scan.h), with no table left to say whose they are:
// told apart by their shape (row_table.h).
#include <cstddef>
#include <string>

#include "library/model/row_table.h"

namespace qn {

// Whether the pages of the file hold rows of library records (an emulator, a folder or a game),
// read page by page through a working copy at `scratch`, which is removed again.
bool pagesHoldLibraryRows(const std::string& file, const std::string& scratch);

// The games whose rows lie on the pages of the file, each once, read the same way.
size_t gamesOnPages(const std::string& file, const std::string& scratch);

}  // namespace qn
