#pragma once
// The store's own parts, shared by the files that make up the store (store.h) and by no one
// else: the prepared statements, the indexes and the record of changes, and the steps every
// write, load and lookup takes.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "library/model/library_errors.h"
#include "library/model/record_index.h"
#include "library/model/row_walk.h"
#include "library/model/rows.h"
#include "library/model/store.h"

namespace qn::store_parts {

using json = nlohmann::json;

enum Table { kEmulators = 0, kFolders = 1, kGames = 2, kTableCount = 3 };

// Table names are fixed here; every value that comes from a record is a bound parameter.
inline constexpr const char* kTableName[kTableCount] = {"emulators", "folders", "games"};

// What a failed call did, for the log and the user: plain words first, SQLite's own last.
inline std::string errorText(sqlite3* db) { return libraryError(db).text(); }

// Runs one statement; false, and the failure logged, when it fails. True without a database.
bool execStatement(sqlite3* db, const char* sql);

// The ids of a table's rows, each with the rowid of its row, as a count and a sum of their hashes:
// the same for the same pairs in any order, so what the table's index of ids lists (an id and the
// row it leads to) is compared with its rows without keeping either.
struct IdSum {
    uint64_t count = 0;
    uint64_t sum = 0;

    void add(std::string_view id, int64_t rowId) {
        ++count;
        sum += std::hash<std::string_view>{}(id) ^ (static_cast<uint64_t>(rowId) * 0x9E3779B97F4A7C15u);
    }
    bool operator==(const IdSum&) const = default;
};

template <class T>
bool isElementOf(const std::vector<T>& list, const T* record) {
    return !list.empty() && record >= list.data() && record < list.data() + list.size();
}

// Steps a cached statement once and leaves it ready for the next use.
inline int stepOnce(sqlite3_stmt* statement) {
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return rc;
}

inline void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

inline Emulator emulatorFromRow(nlohmann::json&& row) { return emulatorFromJson(std::move(row)); }
inline GameFolder folderFromRow(nlohmann::json&& row) { return folderFromJson(std::move(row)); }
inline Game gameFromRow(nlohmann::json&& row) { return gameFromJson(std::move(row)); }

}  // namespace qn::store_parts

namespace qn {

struct Store::Internals {
    using Table = store_parts::Table;
    static constexpr int kTableCount = store_parts::kTableCount;

    sqlite3_stmt* writeStatement[kTableCount] = {};
    sqlite3_stmt* deleteStatement[kTableCount] = {};
    sqlite3_stmt* readStatement[kTableCount] = {};
    sqlite3_stmt* readValueStatement = nullptr;
    sqlite3_stmt* writeValueStatement = nullptr;

    // Games by id, emulators by id ignoring letter case: an import adds thousands of emulators,
    // each looked up first.
    RecordIndex<Game, false> gameIndex;
    RecordIndex<Emulator, true> emulatorIndex;

    // Set by the first failing write of the outermost batch.
    bool batchFailed = false;
    std::string batchError;

    std::string path;                     // as open was given it
    std::optional<LibraryDamage> damage;  // found since the last open
    bool damageTold = false;              // the handler has been called for it
    // By table: the damage is such that the table cannot be found by the file's schema and
    // header, and the load does not read it (a rebuild reads the file page by page).
    bool tableUnreadable[kTableCount] = {};
    std::function<void(const LibraryDamage&)> damageHandler;
    // Speed: the rows of the games a batch adds are written once, when the batch ends, whatever
    // changed in them meanwhile: a first scan links thousands of its new games into disc sets right
    // after adding them, and would write their rows twice (scan_bench, first scan). This starts
    // once a write of the batch went through, so that a library another program holds locked or
    // that cannot be written is heard of at the batch's first change, as before.
    static constexpr size_t kNoneAdded = static_cast<size_t>(-1);
    bool batchHasWritten = false;
    size_t addedFrom = kNoneAdded;  // games[addedFrom...] were added by the batch, their rows unwritten

    // The games behind each step of the change counter since journalStart, oldest first. Any
    // other change empties it; so does its growing past the limit (a scan's many writes), as a
    // view that far behind is better off building itself anew.
    struct GameChange {
        uint64_t counter;
        std::string gameId;
    };
    std::vector<GameChange> journal;
    uint64_t journalStart = 1;
    // The journal outgrew its limit inside the running batch: nothing is recorded until the batch
    // ends, as no view can look before then (a first scan would copy 82,500 ids for nothing).
    bool journalPaused = false;
    static constexpr size_t kJournalLimit = 4096;

    void finalizeStatements() {
        for (auto* list : {writeStatement, deleteStatement, readStatement}) {
            for (int t = 0; t < kTableCount; ++t) {
                sqlite3_finalize(list[t]);
                list[t] = nullptr;
            }
        }
        for (sqlite3_stmt** single : {&readValueStatement, &writeValueStatement}) {
            sqlite3_finalize(*single);
            *single = nullptr;
        }
    }

    sqlite3_stmt* statement(sqlite3* connection, sqlite3_stmt*& slot, const std::string& sql) {
        if (!slot && sqlite3_prepare_v2(connection, sql.c_str(), -1, &slot, nullptr) != SQLITE_OK) {
            sqlite3_finalize(slot);
            slot = nullptr;
        }
        return slot;
    }

    // ---- game index ----

    void eraseGames(std::vector<Game>& list, const std::string& id) {
        std::vector<size_t> removed;
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].id == id) removed.push_back(i);
        }
        keepAddedFrom(removed);
        gameIndex.erase(list, removed);
    }

    // Every game with one of the ids, in one pass; the index is rebuilt on the next lookup.
    void eraseGames(std::vector<Game>& list, const std::unordered_set<std::string>& ids) {
        if (addedFrom != kNoneAdded) {
            std::vector<size_t> removed;
            for (size_t i = 0; i < addedFrom && i < list.size(); ++i) {
                if (ids.count(list[i].id)) removed.push_back(i);
            }
            keepAddedFrom(removed);
        }
        list.erase(std::remove_if(list.begin(), list.end(), [&](const Game& g) { return ids.count(g.id) > 0; }),
                    list.end());
        gameIndex.valid = false;
    }

    // The games added by the batch keep their place at the end of the list when games before
    // them go (positions ascending).
    void keepAddedFrom(const std::vector<size_t>& removed) {
        if (addedFrom == kNoneAdded) return;
        addedFrom -= static_cast<size_t>(std::lower_bound(removed.begin(), removed.end(), addedFrom) - removed.begin());
    }

    // Whether the game's row waits for the end of the batch: a game the batch adds (stored is
    // null) or added before, once a write of the batch went through.
    static bool rowWaits(Store& store, const Game* stored) QN_REQUIRES(store.mutex);

    // Writes the rows of the games the batch added, each as it stands now. False when one could
    // not be written (the batch then fails).
    static bool writeAddedRows(Store& store) QN_REQUIRES(store.mutex);

    // ---- opening (store_file_check.cpp) ----

    // Sound: the file may be used; Damaged: it is only read (keepAsFound); Refused: it is no
    // library, or cannot be opened, with the reason in `error`.
    enum class FileState { Sound, Damaged, Refused };
    static FileState checkFile(Store& store, LibraryError& error) QN_REQUIRES(store.mutex);

    // ---- rows (store_rows.cpp) ----

    // Reports a failed write: inside a batch it fails the whole batch (one status line when the
    // batch ends); a single write posts its own status line.
    static void writeFailed(Store& store, const std::string& message) QN_REQUIRES(store.mutex);

    // From the moment pages are found damaged nothing is written to the file, not even the
    // log's pages at close: it stays as it was found until the user decides what becomes of it.
    static void markDamaged(Store& store, const LibraryError& error, size_t gamesRead) QN_REQUIRES(store.mutex);

    // The damage is known from here on, and the file is only read; it is told once the lists are
    // read (markDamaged).
    static void keepAsFound(Store& store, const LibraryError& error) QN_REQUIRES(store.mutex);

    // True when the row was written, or when there is no database to write to. A replaced row
    // keeps its place in the table, so a reload lists records in the order memory has them.
    static bool writeRow(Store& store, Table table, const std::string& id, const std::string& owner,
                         const std::string& text) QN_REQUIRES(store.mutex);

    static bool deleteRow(Store& store, Table table, const std::string& id) QN_REQUIRES(store.mutex);

    // Every step of the change counter goes through one of these two.
    static void gameChanged(Store& store, const std::string& id) QN_REQUIRES(store.mutex);

    static void otherChange(Store& store) QN_REQUIRES(store.mutex);

    // ---- records (store_records.cpp) ----

    // Puts a stored record the caller changed in place back to its row, when the change could
    // not be written. Leaves it as it is when the row cannot be read.
    template <class Record, class FromRow>
    static void restoreFromRow(Store& store, Table table, Record& record, FromRow fromRow) QN_REQUIRES(store.mutex);

    // Serialises and writes the record's row. When the record handed in is a stored one that
    // the caller changed in place and the change cannot be written, it is put back as its row
    // has it, so the lists never hold what the database does not.
    template <class Record, class ToText, class FromRow>
    static bool saveRow(Store& store, Table table, std::vector<Record>& list, const Record& record,
                        const std::string& owner, ToText toText, FromRow fromRow) QN_REQUIRES(store.mutex);

    // Writes the game's row and puts the record into the list, taking it over when it is handed
    // over and is not one of the list's own.
    template <class Given>
    static bool putGame(Store& store, Given&& game);

    // ---- load (store_load.cpp) ----

    // Reads every row of a table that can be read into the list (stepping over damaged pages);
    // counts rows that cannot be read and keeps the first SQLite failure; adds the id of every row
    // read (with its rowid) to `ids`. False when stopped part-way.
    template <class Record, class OfRow>
    static bool readTable(Store& store, Table table, std::vector<Record>& into, OfRow ofRow, int& skipped,
                          RowWalk& failure, const std::function<bool()>& stopped, store_parts::IdSum& ids)
        QN_REQUIRES(store.mutex);
};

}  // namespace qn
