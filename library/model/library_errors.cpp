/*
 * Turns SQLite result codes into phrases a user can read and tells which codes mean damage. Both
 * forms of libraryError end in one switch, so a bare code and a connection's last error read
 * alike. The phrases are fragments with no full stop, because text() and the callers go on from
 * them.
 */
#include "library/model/library_errors.h"

#include <sqlite3.h>

namespace qn {

std::string damagedLibraryRefusal() {
    // Callers end the sentence: the menu item's own dots stand inside it, not at its end.
    return "the library file is damaged: File > Rebuild Library... rebuilds it, and until then Quarn saves nothing "
           "into it";
}

std::string LibraryError::text() const {
    if (sqlite.empty()) return plain;
    return plain + " (SQLite: " + sqlite + ")";
}

LibraryError libraryError(int code, const std::string& sqliteText) {
    const char* plain = nullptr;
    // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 &
    // 0xFF is 10, SQLITE_IOERR. So each subtype of an error lands on its family's case.
    switch (code & 0xFF) {
        case SQLITE_CANTOPEN:
            plain = "the library file or its folder cannot be opened";
            break;
        case SQLITE_IOERR:
            plain = "the drive that holds the library file could not read or write it";
            break;
        case SQLITE_CORRUPT:
            plain = "the library file is damaged";
            break;
        case SQLITE_NOTADB:
            plain = "the library file is damaged, or it is not a library database";
            break;
        case SQLITE_FULL:
            plain = "the drive that holds the library file is full";
            break;
        case SQLITE_READONLY:
            plain = "the library file cannot be written";
            break;
        case SQLITE_PERM:
        case SQLITE_AUTH:
            plain = "Quarn may not use the library file";
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            plain = "another program is using the library file";
            break;
        case SQLITE_NOMEM:
            plain = "there was not enough memory to use the library file";
            break;
        case SQLITE_NOLFS:
        case SQLITE_TOOBIG:
            plain = "the library file is larger than this system can use";
            break;
        // Also keeps `plain` from staying null, which a std::string must not be built from.
        default:
            plain = "the library file could not be used";
            break;
    }
    return {plain, sqliteText};
}

LibraryError libraryError(sqlite3* db) {
    if (db == nullptr) return libraryError(SQLITE_ERROR, "");
    // Both calls report the connection's latest call, so ask before anything else runs on it.
    const char* text = sqlite3_errmsg(db);
    return libraryError(sqlite3_extended_errcode(db), text != nullptr ? text : "");
}

bool isDamage(int code) {
    const int primary = code & 0xFF;
    // The two read errors are compared whole: masked, they would equal SQLITE_IOERR_WRITE too,
    // which is no sign of damaged pages. A caller that passes only the primary SQLITE_IOERR gets
    // false.
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || code == SQLITE_IOERR_READ ||
           code == SQLITE_IOERR_SHORT_READ;
}

int rowReadResult(int code) { return code == SQLITE_TOOBIG ? SQLITE_CORRUPT : code; }

}  // namespace qn
