// Loading the lists from the library file, every row that can be read.
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/log.h"
#include "foundation/status.h"
#include "library/model/row_walk.h"
#include "library/model/store.h"
#include "library/model/store_internals.h"

namespace qn {

using namespace store_parts;

namespace {

std::string countText(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// Reads every row of a table that can be read into the list (stepping over damaged pages);
// counts rows that cannot be read and keeps the first SQLite failure. False when stopped
// part-way.
template <class Record, class FromRow>
bool Store::Internals::readTable(Store& store, Table table, std::vector<Record>& into, FromRow fromRow, int& skipped,
                      RowWalk& failure, const std::function<bool()>& stopped) QN_REQUIRES(store.mutex) {
    if (!store.db) return true;
    sqlite3_stmt* s = nullptr;
    // Knowing the count up front spares the list its regrowths.
    const std::string sql = std::string("SELECT count(*) FROM ") + kTableName[table];
    if (sqlite3_prepare_v2(store.db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        into.reserve(static_cast<size_t>(std::max<sqlite3_int64>(0, sqlite3_column_int64(s, 0))));
    sqlite3_finalize(s);

    const RowWalk walk = walkRows(store.db, kTableName[table], "id, json", [&](sqlite3_stmt* row) {
        if (stopped()) return false;
        const char* rowId = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 2));
        const int size = sqlite3_column_bytes(row, 2);
        if (!text) {
            ++skipped;
            return true;
        }
        try {
            json parsed = json::parse(text, text + size);
            // A row that is no record, or whose record carries another id, would load as a
            // record that no delete can reach (deletes go by the row's id): it is unreadable.
            if (!parsed.is_object()) throw std::runtime_error("the row is not a record");
            Record record = fromRow(std::move(parsed));
            if (!rowId || record.id != rowId) throw std::runtime_error("the record's id is not the row's");
            into.push_back(std::move(record));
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
    if (!Internals::readTable(*this, kEmulators, loadedEmulators, emulatorFromRow, skipped, failure, stopped) ||
        !Internals::readTable(*this, kFolders, loadedFolders, folderFromRow, skipped, failure, stopped) ||
        !Internals::readTable(*this, kGames, loadedGames, gameFromRow, skipped, failure, stopped)) {
        return false;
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
