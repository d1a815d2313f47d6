#pragma once
// What a database file's own bytes say of how it is laid out, read without SQLite: the page size
// its header declares, and the page size its pages are really laid out in, judged by where their
// headers fall. A header is a few bytes SQLite rewrites with every change: one torn or stale write
// of it (or of the whole first page) leaves the pages whole but the file unreadable by its header,
// or read at the wrong places. Nothing that reads the file page by page, or writes to it, trusts
// the header's page size before it is checked against the pages.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// The pages of a database file as SQLite reads them: a page the file's write-ahead log commits is
// read from the log, as the log's last commit left it (write_ahead_log.h), the others from the file.
class DatabasePages {
public:
    // Pages of `pageSize` bytes; a log of pages of another size is not the file's and is not read.
    DatabasePages(const std::string& file, uint32_t pageSize);
    ~DatabasePages();
    DatabasePages(const DatabasePages&) = delete;
    DatabasePages& operator=(const DatabasePages&) = delete;

    // The database's pages: as many as its log's last commit says, else the file's whole pages.
    uint32_t count() const { return count_; }
    // Calls `each` with the number and the bytes of every page from the second on, in order, up to
    // the first that lies past the file's end or cannot be read: the file is read in long runs.
    void forEachPage(const std::function<void(uint32_t page, const unsigned char* bytes)>& each);
    // By page number, whether the page is on the database's list of free pages (as page 1 names the
    // list's first page): what a free page still holds is no part of the database. A list that leads
    // off the file or around in a circle is followed no further, nor past a page that holds a table's
    // rows where a page of the list belongs (such a list is damaged from there on).
    std::vector<bool> freePages();

    // Reads the page (numbered from 1) into `bytes`; false when it lies past the file's end or cannot be read.
    bool read(uint32_t page, std::vector<unsigned char>& bytes);

private:
    struct Open;
    std::unique_ptr<Open> open_;
    uint32_t pageSize_;
    uint32_t count_ = 0;
};

// The cells on the pages that hold a table's rows (the leaves of a table's tree), past the first
// page, read as SQLite reads the pages (the log's committed pages over the file's), pages on the
// list of free pages left out where the header can be trusted for it (FilePages::headerFitsPages):
// as many as the tables' rows in a whole file.
uint64_t tableLeafCells(const std::string& file, const FilePages& facts);

// Sets the header's fixed bytes (the format's name, the page size, the share of a page a row may
// take, the schema's format number and the texts' encoding) to what SQLite needs to open the file
// as a library, keeping the rest; false when it could not be written.
bool repairFileHeader(const std::string& file, uint32_t pageSize);

}  // namespace qn
