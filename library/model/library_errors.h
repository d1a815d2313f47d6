#pragma once
// Why the library file could not be opened, read or written, as the user reads it: SQLite's result
// in plain words first, then SQLite's own text ("unable to open database file", "disk I/O error"),
// which says little to most users but is what a search or a helper needs. Every message about the
// library file is built from these.
#include <string>

struct sqlite3;

namespace qn {

struct LibraryError {
    std::string plain;   // "the library file is damaged"
    std::string sqlite;  // SQLite's own text; "" when it gave none

    // "the library file is damaged (SQLite: database disk image is malformed)"
    std::string text() const;
    bool operator==(const LibraryError&) const = default;
};

// The explanation of a result code of SQLite (extended codes are read by their primary code) and
// SQLite's text for it.
LibraryError libraryError(int code, const std::string& sqliteText);
// The connection's last result; a null connection gives the general explanation.
LibraryError libraryError(sqlite3* db);

// Whether the result (an extended code) says pages of the file are damaged or cannot be read
// from the disk, as opposed to a file that is busy, read-only or on a full disk.
bool isDamage(int code);
// What a failure to read a row of the file (an extended code) says of it: a length beyond any value
// SQLite reads (SQLITE_TOOBIG), which no row of a library comes near, is a damaged row's length
// (SQLITE_CORRUPT); any other result stands as it is.
int rowReadResult(int code);

// Why a change is refused while the library file is damaged, with the way out: "the library file is
// damaged: File > Rebuild Library... rebuilds it, and until then Quarn saves nothing into it".
std::string damagedLibraryRefusal();

}  // namespace qn
