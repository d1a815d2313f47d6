/*
 * Runs a query for one integer, stepping it at most once.
 */
#include "library/model/query_number.h"

#include <sqlite3.h>

namespace qn {

int64_t queryNumber(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    int64_t number = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        // SQL NULL reads as 0, not -1.
        number = sqlite3_column_int64(statement, 0);
    }
    // Finalizing null, as after a failed prepare, does nothing.
    sqlite3_finalize(statement);
    return number;
}

}  // namespace qn
