#pragma once
// Test support: the rows of a database file read straight from its bytes by the file format, with
// neither SQLite nor the store's own page scan: every cell of every page that is a leaf of a table,
// decoded where its bytes allow. What a damaged file still holds whole on its pages is judged by
// this, apart from what the program under test makes of it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qn::test {

struct PageRow {
    uint32_t page = 0;   // numbered from 1
    int64_t rowId = 0;
    // The row's values, each as its bytes when it is a text (or a blob), none for other kinds.
    std::vector<std::optional<std::string>> values;
};

// The rows whose cells decode whole, by pages of `pageSize` bytes: a cell inside its page, its
// record's header and values within the cell's bytes, and a row that goes on over further pages
// with each of them inside the file. Pages on the file's list of free pages are read as well: the
// caller tells a stale row from a live one by its values.
std::vector<PageRow> rowsOnPages(const std::string& bytes, uint32_t pageSize = 4096);

}  // namespace qn::test
