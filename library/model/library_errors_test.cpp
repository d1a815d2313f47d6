/*
 * Runs a table of result codes through libraryError and isDamage, and compares the finished
 * sentence and the damage verdict of each with what is expected.
 */
#include "library/model/library_errors.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace qn {
namespace {

// What SQLite says, as the user reads it: the plain explanation first, SQLite's words last.
TEST(LibraryErrors, SqlitesResultsInPlainWords) {
    // `text` is the whole sentence with SQLite's part in its brackets, so a change to the wording
    // or to the format of LibraryError::text() has to be made here as well.
    struct Case {
        int code;
        const char* sqlite;
        std::string text;
        bool damage;
    };
    // The write and read I/O errors give the same sentence but opposite verdicts: both mask to 10,
    // and isDamage tells them apart by the extended code. The last row takes the switch's default
    // and, with no SQLite text, expects no brackets.
    const Case cases[] = {
        {SQLITE_CANTOPEN, "unable to open database file",
         "the library file or its folder cannot be opened (SQLite: unable to open database file)", false},
        {SQLITE_IOERR_WRITE, "disk I/O error",
         "the drive that holds the library file could not read or write it (SQLite: disk I/O error)", false},
        {SQLITE_IOERR_READ, "disk I/O error",
         "the drive that holds the library file could not read or write it (SQLite: disk I/O error)", true},
        {SQLITE_CORRUPT, "database disk image is malformed",
         "the library file is damaged (SQLite: database disk image is malformed)", true},
        {SQLITE_NOTADB, "file is not a database",
         "the library file is damaged, or it is not a library database (SQLite: file is not a database)", true},
        {SQLITE_FULL, "database or disk is full",
         "the drive that holds the library file is full (SQLite: database or disk is full)", false},
        {SQLITE_READONLY, "attempt to write a readonly database",
         "the library file cannot be written (SQLite: attempt to write a readonly database)", false},
        {SQLITE_BUSY, "database is locked", "another program is using the library file (SQLite: database is locked)",
         false},
        {SQLITE_ERROR, "", "the library file could not be used", false},
    };
    for (const Case& c : cases) {
        const LibraryError error = libraryError(c.code, c.sqlite);
        // The code is printed with a failure, as the loop goes on to the other rows and the line
        // alone would not say which one failed.
        EXPECT_EQ(error.text(), c.text) << c.code;
        EXPECT_EQ(isDamage(c.code), c.damage) << c.code;
    }
}

}  // namespace
}  // namespace qn
