/*
 * Answers questions about a file's library records by having scanRowPages hand over the rows it
 * finds and sorting each with tableOfLooseRow.
 */
#include "library/model/loose_rows.h"

#include <sqlite3.h>

#include <string>
#include <unordered_set>

#include "library/model/page_scan.h"

namespace qn {

bool pagesHoldLibraryRows(const std::string& file, const std::string& scratch) {
    bool found = false;
    scanRowPages(file, scratch, [&](sqlite3_stmt* row) {
        const RowTable table = tableOfLooseRow(row);
        // Overwritten by each row, so a hit lasts only because the false returned below ends the
        // scan at once.
        found = table != kRowNone && table != kRowMeta;
        return !found;
    });
    return found;
}

size_t gamesOnPages(const std::string& file, const std::string& scratch) {
    // Several pages may hold a row of the same id; the set counts it once.
    std::unordered_set<std::string> ids;
    scanRowPages(file, scratch, [&](sqlite3_stmt* row) {
        const unsigned char* id = sqlite3_column_text(row, 1);
        if (id != nullptr && tableOfLooseRow(row) == kRowGames) ids.insert(reinterpret_cast<const char*>(id));
        return true;
    });
    return ids.size();
}

}  // namespace qn
