/*
 * Tells a loose row's table from its column types and, when a third value is present, from the
 * keys of that value parsed as JSON.
 */
#include "library/model/row_table.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>

namespace qn {

RowTable tableOfLooseRow(sqlite3_stmt* row) {
    if (sqlite3_column_type(row, 4) != SQLITE_NULL) return kRowNone;  // more values than a library row
    if (sqlite3_column_type(row, 3) == SQLITE_NULL) {
        return sqlite3_column_type(row, 1) == SQLITE_TEXT ? kRowMeta : kRowNone;
    }
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 3));
    if (text == nullptr || sqlite3_column_type(row, 1) != SQLITE_TEXT) return kRowNone;
    // With exceptions off, broken JSON gives a discarded value, which is no object and so ends as
    // kRowNone.
    const nlohmann::json record = nlohmann::json::parse(text, text + sqlite3_column_bytes(row, 3), nullptr, false);
    if (!record.is_object()) return kRowNone;
    // The first key found decides: a record with both romPath and executablePath counts as a game.
    if (record.contains("romPath")) return kRowGames;
    if (record.contains("folderPath")) return kRowFolders;
    if (record.contains("executablePath")) return kRowEmulators;
    return kRowNone;
}

}  // namespace qn
