#pragma once
// What a database file's own bytes say of how it is laid out, read without SQLite: the page size
// its header declares, and the page size its pages are really laid out in, judged by where their
// headers fall. A header is a few bytes SQLite rewrites with every change: one torn or stale write
// of it (or of the whole first page) leaves the pages whole but the file unreadable by its header,
// or read at the wrong places. Nothing that reads the file page by page, or writes to it, trusts
// the header's page size before it is checked against the pages.
#include <cstdint>
#include <string>

namespace qn {

struct FilePages {
    uint64_t bytes = 0;             // the file's length
    uint32_t declaredPageSize = 0;  // by the header; 0 when it declares none SQLite would take
    uint32_t pageSize = 0;          // the size the pages are laid out in; 0 when no page shows it
    bool headerWhole = false;       // the header's fixed bytes are as SQLite writes them for a library
    uint32_t countedPages = 0;      // the header's page count, when it holds (its change counters match)
    uint32_t firstFreeListPage = 0; // the header's first page of the list of free pages

    // The size to read the pages by: the one they show, else the declared one, else SQLite's default.
    uint32_t readingPageSize() const;
    // Whether the header can be trusted for what it says of the pages: its fixed bytes are whole
    // and it declares the size they are laid out in.
    bool headerFitsPages() const;
};

// Reads the file's first pages (a few MiB) and its length; a file that cannot be read gives the
// defaults.
FilePages readFilePages(const std::string& file);

// The cells on the pages that hold a table's rows (the leaves of a table's tree), past the first
// page, read by that page size: as many as the tables' rows in a whole file whose log is folded in
// (pages freed are written over with zeros).
uint64_t tableLeafCells(const std::string& file, uint32_t pageSize);

// Sets the header's fixed bytes (the format's name, the page size, the share of a page a row may
// take, the schema's format number and the texts' encoding) to what SQLite needs to open the file
// as a library, keeping the rest; false when it could not be written.
bool repairFileHeader(const std::string& file, uint32_t pageSize);

}  // namespace qn
