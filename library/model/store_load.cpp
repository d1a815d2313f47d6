// Loading the lists from the library file, every row that can be read.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/log.h"
#include "foundation/status.h"
#include "library/model/query_number.h"
#include "library/model/row_walk.h"
#include "library/model/store.h"
#include "library/model/store_internals.h"

namespace qn {

using namespace store_parts;

namespace {

// A damaged file can count more rows than it holds: room is made for no more than this at first.
constexpr int64_t kReserveAtMost = int64_t{1} << 20;

std::string countText(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The ids the query's first column holds, with the rowids its second holds; none when it cannot be
// read whole, or, where `rising`, when its texts do not come in rising order (as an index hands
// them, by their bytes).
std::optional<IdSum> idsOf(sqlite3* db, const std::string& sql, bool rising) {
    sqlite3_stmt* statement = nullptr;
    IdSum ids;
    std::string previous;
    bool anyText = false;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    while (statement != nullptr && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const std::string_view id(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                                  static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
        if (rising && sqlite3_column_type(statement, 0) == SQLITE_TEXT) {
            if (anyText && !(std::string_view(previous) < id)) break;
            previous.assign(id);
            anyText = true;
        }
        ids.add(id, sqlite3_column_int64(statement, 1));
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) return std::nullopt;
    return ids;
}

// Whether the table's index of ids lists each of the ids its rows have (`ids`), once, in order and
// with the row it belongs to: an edit finds a record's row by that index, and would write a second
// row for an id it lacks or looks for in the wrong place, or fail on a row that is not there.
bool indexListsRows(sqlite3* db, const char* table, const char* key, const IdSum& ids) {
    return idsOf(db,
                 std::string("SELECT ") + key + ", rowid FROM " + table + " INDEXED BY sqlite_autoindex_" + table +
                     "_1 WHERE " + key + " IS NOT NULL",
                 true) == ids;
}

}  // namespace

// Reads every row of a table that can be read into the list (stepping over damaged pages);
// counts rows that cannot be read and keeps the first SQLite failure; adds the id of every row read
// (with its rowid) to `ids`. False when stopped part-way.
template <class Record, class OfRow>
bool Store::Internals::readTable(Store& store, Table table, std::vector<Record>& into, OfRow ofRow, int& skipped,
                                 RowWalk& failure, const std::function<bool()>& stopped,
                                 IdSum& ids) QN_REQUIRES(store.mutex) {
    if (!store.db || store.in_->tableUnreadable[table]) return true;
    // Knowing the count up front spares the list its regrowths.
    const int64_t count = queryNumber(store.db, std::string("SELECT count(*) FROM ") + kTableName[table]);
    into.reserve(static_cast<size_t>(std::clamp<int64_t>(count, 0, kReserveAtMost)));

    const RowWalk walk = walkRows(store.db, kTableName[table], "id, json", [&](sqlite3_stmt* row) {
        if (stopped()) return false;
        const char* rowId = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
        if (rowId != nullptr) {
            ids.add({rowId, static_cast<size_t>(sqlite3_column_bytes(row, 1))}, sqlite3_column_int64(row, 0));
        }
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 2));
        const int size = sqlite3_column_bytes(row, 2);
        if (!text) {
            ++skipped;
            return true;
        }
        try {
            into.push_back(ofRow(rowId, std::string_view(text, static_cast<size_t>(size))));
        } catch (const std::exception& e) {
            ++skipped;
            log(std::string("skipped unreadable row of ") + kTableName[table] + ": " + e.what());
        }
        return true;
    });
    if (walk.stopped) return false;
    failure.damaged = failure.damaged || walk.damaged;
    if (failure.code == 0 && walk.code != 0) {
        failure.code = walk.code;
        failure.error = walk.error;
    }
    return true;
}

void Store::load() {
    load([] { return false; });
}

bool Store::load(const std::function<bool()>& stopped) {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    std::vector<Emulator> loadedEmulators;
    std::vector<GameFolder> loadedFolders;
    std::vector<Game> loadedGames;
    int skipped = 0;
    RowWalk failure;
    IdSum ids[kTableCount];  // of the rows read, by table
    if (!Internals::readTable(*this, kEmulators, loadedEmulators, emulatorOfRow, skipped, failure, stopped,
                              ids[kEmulators]) ||
        !Internals::readTable(*this, kFolders, loadedFolders, folderOfRow, skipped, failure, stopped, ids[kFolders]) ||
        !Internals::readTable(*this, kGames, loadedGames, gameOfRow, skipped, failure, stopped, ids[kGames])) {
        return false;
    }
    if (!failure.damaged && !in_->damage && db) {
        const std::optional<IdSum> keys =
            idsOf(db, "SELECT key, rowid FROM meta NOT INDEXED WHERE key IS NOT NULL", false);
        for (int t = 0; t <= kTableCount; ++t) {
            const char* table = t < kTableCount ? kTableName[t] : "meta";
            const bool listed = t < kTableCount ? indexListsRows(db, table, "id", ids[t])
                                                : !keys || indexListsRows(db, table, "key", *keys);
            if (listed) continue;
            log(std::string("Library read: the index of ids of ") + table + " does not list its rows");
            failure.damaged = true;
            failure.error = libraryError(SQLITE_CORRUPT, sqlite3_errstr(SQLITE_CORRUPT));
            break;
        }
    }
    emulators = std::move(loadedEmulators);
    folders = std::move(loadedFolders);
    games = std::move(loadedGames);
    in_->gameIndex.valid = false;
    in_->emulatorIndex.valid = false;
    Internals::otherChange(*this);

    if (skipped > 0) {
        pushStatus("Skipped " + countText(skipped, "unreadable library entry", "unreadable library entries") +
                   "; the database keeps " + (skipped == 1 ? "it." : "them."));
    }
    if (failure.damaged || in_->damage) {
        // As loud as a file that cannot be opened: the damage handler tells the user.
        Internals::markDamaged(*this, failure.damaged ? failure.error : in_->damage->error, games.size());
    } else if (failure.code != 0) {
        log("library read failed: " + failure.error.text());
        pushStatus("The library database could not be read completely: " + failure.error.text());
    }
    return true;
}

}  // namespace qn
