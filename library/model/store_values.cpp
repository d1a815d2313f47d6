// Values kept with the library beside its lists (the meta table).
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/time_split.h"
#include "library/model/store.h"
#include "library/model/store_internals.h"

namespace qn {

using namespace store_parts;

// Returns true only when the key has a row whose value is not NULL. `use` runs under the store
// lock, and its view points into SQLite's own row memory, which the reset ends, so it must copy
// what it wants to keep.
bool Store::readValue(const std::string& key, const std::function<void(std::string_view)>& use) {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    if (!db) return false;
    sqlite3_stmt* s = in_->statement(db, in_->readValueStatement, "SELECT value FROM meta WHERE key = ?");
    if (!s) return false;
    bindText(s, 1, key);
    bool found = false;
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL) {
        // SQLite gives a null pointer for a zero-length value; with size 0 that still makes a
        // valid empty view, and the read counts as found.
        const void* bytes = sqlite3_column_blob(s, 0);
        const int size = sqlite3_column_bytes(s, 0);
        found = true;
        // Reset even when `use` throws: the statement is cached for the next read.
        struct Reset {
            sqlite3_stmt* statement;
            ~Reset() {
                sqlite3_reset(statement);
                sqlite3_clear_bindings(statement);
            }
        } reset{s};
        use(std::string_view(static_cast<const char*>(bytes), static_cast<size_t>(std::max(size, 0))));
        return found;
    }
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return found;
}

bool Store::writeValue(const std::string& key, std::string_view bytes) {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    // Once a batch has failed, later writes are refused before they reach SQLite.
    if (in_->batchFailed) return false;
    // With no database open a write counts as done, while a read reports nothing found.
    if (!db) return true;
    sqlite3_stmt* s = in_->statement(db, in_->writeValueStatement,
                                     "INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE"
                                     " SET value = excluded.value");
    TimeSplit::Share share("SQLite");
    if (s) {
        bindText(s, 1, key);
        // SQLITE_STATIC makes SQLite keep the pointer without copying, so the caller's bytes must
        // stay in place until the step is over.
        sqlite3_bind_blob(s, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
        if (stepOnce(s) == SQLITE_DONE) return true;
    }
    // Reached both when the statement could not be prepared and when its step did not finish.
    Internals::writeFailed(*this, errorText(db));
    return false;
}

bool Store::upsertGame(const Game& game) { return Internals::putGame(*this, game); }

}  // namespace qn
