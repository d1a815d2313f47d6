#pragma once
// A database file's write-ahead log ("<file>-wal") read by its format, without SQLite: which pages
// its committed transactions hold, and where. SQLite itself folds a log into its file only on a
// connection that has read the database, and answers a fold asked of one that has not with success
// while it did nothing; a library whose last changes are still in its log (the process was killed
// before the fold) would then be read as it was before them. Reading the log here gives what SQLite
// would read, whatever the state of the file's first page: each page as the last commit left it.
#include <cstdint>
#include <string>
#include <unordered_map>

namespace qn {

struct LoggedPages {
    uint32_t pageSize = 0;       // the pages' size in the log; 0 when there is no log SQLite would read
    uint32_t databasePages = 0;  // the database's length in pages at the last commit; 0 without one
    // By page number (at most databasePages), where in the log its last committed copy starts.
    std::unordered_map<uint32_t, uint64_t> pages;

    bool empty() const { return databasePages == 0; }
};

// The committed pages of the log at `log`, as SQLite recovers them: frames whose salts and running
// checksums hold, up to the last that ends a transaction. A missing or unreadable log commits
// nothing.
LoggedPages readLoggedPages(const std::string& log);

// Writes the pages the log commits into the database file at `file` and cuts the file to the
// database's length at the last commit, as SQLite's fold of the log does; the log is not changed.
// False, with why, when the file could not be written; DiskFull when its drive ran out of room.
enum class FoldFailure { Other, DiskFull };
bool foldLogInto(const std::string& file, const std::string& log, FoldFailure& kind, std::string& why);

}  // namespace qn
