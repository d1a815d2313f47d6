#include "library/model/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>
#include <unordered_set>

#include "foundation/contracts.h"
#include "foundation/log.h"
#include "foundation/status.h"
#include "foundation/text.h"
#include "foundation/time_split.h"
#include "library/model/library_errors.h"
#include "library/model/record_index.h"
#include "library/model/row_walk.h"
#include "library/model/rows.h"
#include "platform/memory.h"

namespace qn {
namespace {

using json = nlohmann::json;

enum Table { kEmulators = 0, kFolders = 1, kGames = 2, kTableCount = 3 };

// Table names are fixed here; every value that comes from a record is a bound parameter.
constexpr const char* kTableName[kTableCount] = {"emulators", "folders", "games"};

constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS emulators (id TEXT PRIMARY KEY, owner TEXT, json TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS folders (id TEXT PRIMARY KEY, owner TEXT, json TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS games (id TEXT PRIMARY KEY, owner TEXT, json TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT)",
};

// What a failed call did, for the log and the user: plain words first, SQLite's own last.
std::string errorText(sqlite3* db) { return libraryError(db).text(); }

bool execStatement(sqlite3* db, const char* sql);

template <class T>
bool isElementOf(const std::vector<T>& list, const T* record) {
    return !list.empty() && record >= list.data() && record < list.data() + list.size();
}

// Steps a cached statement once and leaves it ready for the next use.
int stepOnce(sqlite3_stmt* statement) {
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return rc;
}

void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

std::string countText(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

Emulator emulatorFromRow(json&& row) { return emulatorFromJson(std::move(row)); }
GameFolder folderFromRow(json&& row) { return folderFromJson(std::move(row)); }
Game gameFromRow(json&& row) { return gameFromJson(std::move(row)); }

}  // namespace

struct Store::Internals {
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
    static bool rowWaits(Store& store, const Game* stored) QN_REQUIRES(store.mutex) {
        const Internals& in = *store.in_;
        if (!store.db || store.transactionDepth == 0 || !in.batchHasWritten) return false;
        return stored == nullptr ||
               (in.addedFrom != kNoneAdded && static_cast<size_t>(stored - store.games.data()) >= in.addedFrom);
    }

    // Writes the rows of the games the batch added, each as it stands now. False when one could
    // not be written (the batch then fails).
    static bool writeAddedRows(Store& store) QN_REQUIRES(store.mutex) {
        Internals& in = *store.in_;
        const size_t from = in.addedFrom;
        in.addedFrom = kNoneAdded;
        if (from == kNoneAdded) return true;
        for (size_t i = from; i < store.games.size(); ++i) {
            const Game& game = store.games[i];
            std::string text;
            {
                TimeSplit::Share share("row text");
                text = gameRowText(game);
            }
            if (!writeRow(store, kGames, game.id, game.emulatorIDString, text)) return false;
        }
        return true;
    }

    // ---- rows ----

    // Reports a failed write: inside a batch it fails the whole batch (one status line when the
    // batch ends); a single write posts its own status line.
    static void writeFailed(Store& store, const std::string& message) QN_REQUIRES(store.mutex) {
        log("sqlite write failed: " + message);
        // Damage a load did not meet (in an index) shows when a write reaches it.
        if (!store.in_->damage && store.db && isDamage(sqlite3_extended_errcode(store.db))) {
            markDamaged(store, libraryError(store.db), store.games.size());
        }
        const std::string reason = store.in_->damage ? damagedRefusal(store) : message;
        if (store.transactionDepth > 0) {
            if (!store.in_->batchFailed) {
                store.in_->batchFailed = true;
                store.in_->batchError = reason;
            }
        } else {
            pushProblem("Could not save the library: " + reason);
        }
    }

    // From the moment pages are found damaged nothing is written to the file, not even the
    // log's pages at close: it stays as it was found until the user decides what becomes of it.
    static void markDamaged(Store& store, const LibraryError& error, size_t gamesRead) QN_REQUIRES(store.mutex) {
        Internals& in = *store.in_;
        if (in.damageTold) return;
        if (!in.damage) keepAsFound(store, error);
        in.damage->gamesRead = gamesRead;
        log("The library file " + in.path + " is damaged (" + std::to_string(gamesRead) +
            " games read): " + in.damage->error.text());
        in.damageTold = true;
        if (in.damageHandler) in.damageHandler(*in.damage);
    }

    // The damage is known from here on, and the file is only read; it is told once the lists are
    // read (markDamaged).
    static void keepAsFound(Store& store, const LibraryError& error) QN_REQUIRES(store.mutex) {
        Internals& in = *store.in_;
        in.damage = LibraryDamage{in.path, error, 0};
        execStatement(store.db, "PRAGMA query_only=1");
        sqlite3_db_config(store.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }

    static std::string damagedRefusal(Store& store) QN_REQUIRES(store.mutex) {
        return LibraryError{damagedLibraryRefusal(), store.in_->damage->error.sqlite}.text();
    }

    // True when the row was written, or when there is no database to write to. A replaced row
    // keeps its place in the table, so a reload lists records in the order memory has them.
    static bool writeRow(Store& store, Table table, const std::string& id, const std::string& owner,
                         const std::string& text) QN_REQUIRES(store.mutex) {
        if (!store.db) return true;
        sqlite3_stmt* s = store.in_->statement(store.db, store.in_->writeStatement[table],
                                               std::string("INSERT INTO ") + kTableName[table] +
                                                   " (id, owner, json) VALUES (?, ?, ?) ON CONFLICT (id) DO UPDATE"
                                                   " SET owner = excluded.owner, json = excluded.json");
        TimeSplit::Share share("SQLite");
        if (s) {
            bindText(s, 1, id);
            bindText(s, 2, owner);
            bindText(s, 3, text);
            if (stepOnce(s) == SQLITE_DONE) {
                store.in_->batchHasWritten = store.transactionDepth > 0;
                return true;
            }
        }
        writeFailed(store, errorText(store.db));
        return false;
    }

    static bool deleteRow(Store& store, Table table, const std::string& id) QN_REQUIRES(store.mutex) {
        if (!store.db) return true;
        sqlite3_stmt* s = store.in_->statement(store.db, store.in_->deleteStatement[table],
                                               std::string("DELETE FROM ") + kTableName[table] + " WHERE id = ?");
        TimeSplit::Share share("SQLite");
        if (s) {
            bindText(s, 1, id);
            if (stepOnce(s) == SQLITE_DONE) {
                store.in_->batchHasWritten = store.transactionDepth > 0;
                return true;
            }
        }
        writeFailed(store, errorText(store.db));
        return false;
    }

    // Puts a stored record the caller changed in place back to its row, when the change could
    // not be written. Leaves it as it is when the row cannot be read.
    template <class Record, class FromRow>
    static void restoreFromRow(Store& store, Table table, Record& record, FromRow fromRow) QN_REQUIRES(store.mutex) {
        if (!store.db) return;
        sqlite3_stmt* s = store.in_->statement(store.db, store.in_->readStatement[table],
                                               std::string("SELECT json FROM ") + kTableName[table] +
                                                   " WHERE id = ?");
        if (!s) return;
        const std::string id = record.id;  // the record is overwritten while the statement runs
        bindText(s, 1, id);
        if (sqlite3_step(s) == SQLITE_ROW) {
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            const int size = sqlite3_column_bytes(s, 0);
            try {
                if (text) record = fromRow(json::parse(text, text + size));
            } catch (const std::exception& e) {
                log(std::string("library row could not be restored: ") + e.what());
            }
        }
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        otherChange(store);
    }

    // Every step of the change counter goes through one of these two.
    static void gameChanged(Store& store, const std::string& id) QN_REQUIRES(store.mutex) {
        Internals& in = *store.in_;
        ++store.changeCounter;
        if (in.journalPaused || in.journal.size() >= kJournalLimit) {
            in.journal.clear();
            in.journalStart = store.changeCounter;
            in.journalPaused = store.transactionDepth > 0;
            return;
        }
        in.journal.push_back({store.changeCounter, id});
    }
    static void otherChange(Store& store) QN_REQUIRES(store.mutex) {
        ++store.changeCounter;
        store.in_->journal.clear();
        store.in_->journalStart = store.changeCounter;
    }

    // Serialises and writes the record's row. When the record handed in is a stored one that
    // the caller changed in place and the change cannot be written, it is put back as its row
    // has it, so the lists never hold what the database does not.
    template <class Record, class ToText, class FromRow>
    static bool saveRow(Store& store, Table table, std::vector<Record>& list, const Record& record,
                        const std::string& owner, ToText toText, FromRow fromRow) QN_REQUIRES(store.mutex) {
        auto restore = [&]() QN_REQUIRES(store.mutex) {
            if (isElementOf(list, &record)) restoreFromRow(store, table, const_cast<Record&>(record), fromRow);
        };
        std::string text;
        try {
            TimeSplit::Share share("row text");
            text = toText(record);
        } catch (...) {
            restore();
            throw;
        }
        if (writeRow(store, table, record.id, owner, text)) return true;
        restore();
        return false;
    }

    // Writes the game's row and puts the record into the list, taking it over when it is handed
    // over and is not one of the list's own.
    template <class Given>
    static bool putGame(Store& store, Given&& game) {
        std::lock_guard<StoreMutex> lock(store.mutex);
        if (store.in_->batchFailed) return false;
        Game* stored = store.findGame(game.id);
        if (rowWaits(store, stored)) {
            requireRowText(game);  // refused now, as a written row would be
        } else if (!saveRow(store, kGames, store.games, game, game.emulatorIDString, gameRowText, gameFromRow)) {
            return false;
        }
        bool idChangedInPlace = false;
        const bool own = isElementOf(store.games, &game);
        if (!stored && own) {
            store.in_->gameIndex.rebuild(store.games);  // the caller gave a stored game a new id in place
            stored = store.findGame(game.id);
            idChangedInPlace = true;
        }
        // A game that took another id in place leaves its old id behind unnamed.
        if (idChangedInPlace) {
            otherChange(store);
        } else {
            gameChanged(store, game.id);
        }
        const bool takeOver = std::is_rvalue_reference_v<Given&&> && !own;
        if (!stored && rowWaits(store, nullptr) && store.in_->addedFrom == kNoneAdded) {
            store.in_->addedFrom = store.games.size();
        }
        if (!stored) {
            // Looked up just above: no game has the id.
            if (takeOver) {
                store.in_->gameIndex.append(store.games, std::move(game), true);
            } else {
                store.in_->gameIndex.append(store.games, static_cast<const Game&>(game), true);
            }
        } else if (stored != &game) {
            if (takeOver) {
                *stored = std::move(game);
            } else {
                *stored = game;
            }
        }
        return true;
    }

    // Reads every row of a table that can be read into the list (stepping over damaged pages);
    // counts rows that cannot be read and keeps the first SQLite failure. False when stopped
    // part-way.
    template <class Record, class FromRow>
    static bool readTable(Store& store, Table table, std::vector<Record>& into, FromRow fromRow, int& skipped,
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
};

Store::Store() : in_(std::make_unique<Internals>()) {}

Store::~Store() { close(); }

Store& Store::instance() {
    static Store store;
    return store;
}

namespace {

bool execStatement(sqlite3* db, const char* sql) {
    if (!db) return true;
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    log(std::string("sqlite: ") + (message ? message : "error") + " in " + sql);
    sqlite3_free(message);
    return false;
}

}  // namespace

std::string useWriteAheadLog(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    std::string mode;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        if (const unsigned char* text = sqlite3_column_text(statement, 0)) {
            mode = toLower(reinterpret_cast<const char*>(text));
        }
    }
    sqlite3_finalize(statement);
    return mode;
}

bool Store::open(const std::string& path, std::string& why, Load when) {
    LibraryError error;
    if (open(path, error, when)) return true;
    why = error.text();
    return false;
}

bool Store::open(const std::string& path, LibraryError& error, Load when) {
    std::lock_guard<StoreMutex> lock(mutex);
    if (db) close();
    in_->path = path;
    in_->damage.reset();
    in_->damageTold = false;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        error = db ? libraryError(db) : libraryError(rc, "");
        // SQLite hands back a handle even when the open fails; it must be closed, and the store
        // is then without a database rather than holding a broken one.
        close();
        return false;
    }
    // Another program (a backup, a database browser) may hold the file for a moment: wait for it
    // rather than fail the start or the write at once.
    sqlite3_busy_timeout(db, busyTimeoutMs);
    if (const std::string mode = useWriteAheadLog(db); mode != "wal") {
        // Still a working library, but readers and the writer now block each other.
        log("The library database runs without its write-ahead log (journal mode \"" + mode + "\"): " + path);
    }
    execStatement(db, "PRAGMA synchronous=NORMAL");
    // A scan of a large library writes tens of thousands of rows in one transaction, their ids
    // landing all over the id index. With SQLite's small default page cache the changed pages
    // spill into the log mid-transaction and are read back for the next row; this cache holds
    // them until the commit. Memory is only taken as pages are used.
    execStatement(db, "PRAGMA cache_size=-65536");
    for (const char* sql : kSchema) {
        if (execStatement(db, sql)) continue;
        const int code = sqlite3_extended_errcode(db);
        if (isDamage(code) && (code & 0xFF) != SQLITE_NOTADB) {
            // Damaged pages, or a file that ends before its last page (cut short by a full disk
            // or a copy that stopped): opened to be read as it is, so that the rows still on its
            // pages show and can be rebuilt into a new file. SQLite reads a file shorter than its
            // header says only with the schema writable; nothing is written (query_only). A file
            // whose first page is no database page at all may be no library: it is not opened.
            Internals::keepAsFound(*this, libraryError(db));
            execStatement(db, "PRAGMA writable_schema=ON");
            break;
        }
        // Not a database, or one that cannot hold the library: say so instead of showing
        // an empty library whose every change would fail.
        error = libraryError(db);
        close();
        return false;
    }
    if (!in_->damage) execStatement(db, "INSERT OR IGNORE INTO meta (key, value) VALUES ('schema', '1')");
    if (when == Load::Now) load();
    return true;
}

std::string Store::path() const {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    return in_->path;
}

std::optional<LibraryDamage> Store::damage() const {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    return in_->damage;
}

void Store::setDamageHandler(std::function<void(const LibraryDamage&)> handler) {
    std::lock_guard<StoreMutex> lock(mutex);
    in_->damageHandler = std::move(handler);
}

void Store::close() {
    std::lock_guard<StoreMutex> lock(mutex);
    in_->finalizeStatements();
    if (db) sqlite3_close_v2(db);
    db = nullptr;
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

bool Store::batch(const std::function<void()>& work) {
    std::string why;
    return batch(work, why);
}

bool Store::batch(const std::function<void()>& work, std::string& why) {
    std::lock_guard<StoreMutex> lock(mutex);
    const bool outermost = transactionDepth == 0;
    if (outermost) {
        in_->batchFailed = false;
        in_->batchError.clear();
        in_->batchHasWritten = false;
        in_->addedFrom = Internals::kNoneAdded;
        if (db && !execStatement(db, "BEGIN")) {
            // Without a transaction the batch could land half; fail it as a whole instead.
            in_->batchFailed = true;
            in_->batchError = errorText(db);
        }
    }
    ++transactionDepth;

    // Ends the outermost batch: commit, or roll back and reload what the database holds.
    auto rollBack = [&]() QN_REQUIRES(mutex) {
        in_->addedFrom = Internals::kNoneAdded;
        if (!sqlite3_get_autocommit(db)) execStatement(db, "ROLLBACK");
        in_->batchFailed = false;
        in_->batchError.clear();
        load();
    };
    auto finish = [&]() QN_REQUIRES(mutex) -> bool {
        if (!db) return true;
        TimeSplit::Share share("SQLite");
        if (!in_->batchFailed) {
            if (execStatement(db, "COMMIT")) return true;
            in_->batchFailed = true;
            in_->batchError = errorText(db);
        }
        why = in_->batchError;
        rollBack();
        pushProblem("Could not save the library changes: " + why);
        return false;
    };

    try {
        work();
        // Nothing changes the games the batch added any more: their rows now.
        if (outermost && !in_->batchFailed) Internals::writeAddedRows(*this);
    } catch (...) {
        --transactionDepth;
        // Whatever the callable wrote before it stopped is not kept: a batch is all or nothing.
        if (!in_->batchFailed) {
            in_->batchFailed = true;
            in_->batchError = "the changes were interrupted by an error";
            try {
                throw;
            } catch (const std::exception& e) {
                in_->batchError += std::string(": ") + e.what();
            } catch (...) {
            }
        }
        // The caller hears of it through the exception.
        if (outermost) {
            in_->journalPaused = false;
            in_->addedFrom = Internals::kNoneAdded;
        }
        if (outermost && db) rollBack();
        throw;
    }
    --transactionDepth;
    if (outermost) in_->journalPaused = false;
    if (outermost) return finish();
    if (in_->batchFailed) why = in_->batchError;
    return !in_->batchFailed;
}

Emulator* Store::findEmulator(const std::string& id) {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    if (id.empty()) return nullptr;
    return in_->emulatorIndex.lookup(emulators, id);
}

void Store::indexGames() {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    if (!in_->gameIndex.matches(games)) in_->gameIndex.rebuild(games);
}

Game* Store::findGame(const std::string& id) {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    return in_->gameIndex.lookup(games, id);
}

int Store::nextGameSortOrder() const {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    int32_t largest = -1;
    for (const auto& game : games) largest = std::max(largest, game.sortOrder);
    return largest == std::numeric_limits<int32_t>::max() ? largest : largest + 1;
}

void Store::reserveGames(size_t more) {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    const size_t wanted = games.size() + more;
    if (wanted <= games.capacity()) return;
    // Speed: a first scan of 82,500 games fills 61 MB of list, which in small pages costs 15,000
    // page faults (scan_bench, first scan: about a fifth of its own work besides SQLite's). The
    // room is advised before the games move into it, so that all of it can take large pages.
    std::vector<Game> room;
    room.reserve(wanted);
    platform::adviseLargePages(room.data(), room.capacity() * sizeof(Game));
    for (Game& game : games) room.push_back(std::move(game));
    const bool indexed = in_->gameIndex.matches(games);
    games.swap(room);
    // The games keep their places, so the index stays right.
    if (indexed) {
        in_->gameIndex.followMove(games);
        in_->gameIndex.reserve(wanted);
    }
}

std::vector<GameFolder*> Store::foldersOf(const std::string& emulatorId) {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    std::vector<GameFolder*> list;
    for (auto& folder : folders) {
        if (equalsIgnoreCase(folder.emulatorID, emulatorId)) list.push_back(&folder);
    }
    std::stable_sort(list.begin(), list.end(), [](const GameFolder* a, const GameFolder* b) {
        if (a->sortOrder != b->sortOrder) return a->sortOrder < b->sortOrder;
        return a->dateAdded < b->dateAdded;
    });
    return list;
}

std::vector<Emulator*> Store::sortedEmulators() {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    std::vector<Emulator*> list;
    list.reserve(emulators.size());
    for (auto& emulator : emulators) list.push_back(&emulator);
    std::stable_sort(list.begin(), list.end(), [](const Emulator* a, const Emulator* b) {
        if (a->sortOrder != b->sortOrder) return a->sortOrder < b->sortOrder;
        return naturalCompare(a->name, b->name) < 0;
    });
    return list;
}

std::optional<std::vector<std::string>> Store::gamesChangedSince(uint64_t counter) const {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    if (counter > changeCounter || counter < in_->journalStart) return std::nullopt;
    const auto& journal = in_->journal;
    const auto first = std::upper_bound(journal.begin(), journal.end(), counter,
                                        [](uint64_t c, const Internals::GameChange& change) { return c < change.counter; });
    // Each step of the counter must have its entry; a step taken some other way leaves a gap.
    if (static_cast<uint64_t>(journal.end() - first) != changeCounter - counter) return std::nullopt;
    std::vector<std::string> ids;
    ids.reserve(static_cast<size_t>(journal.end() - first));
    for (auto it = first; it != journal.end(); ++it) ids.push_back(it->gameId);
    return ids;
}

bool Store::upsertEmulator(const Emulator& emulator) {
    std::lock_guard<StoreMutex> lock(mutex);
    if (in_->batchFailed) return false;
    Emulator* stored = findEmulator(emulator.id);
    if (stored && stored->id != emulator.id) {
        // The stored id takes the given letter case; its row moves with it, so a reload finds
        // one emulator as memory has it.
        const std::string oldId = stored->id;
        const std::string text = emulatorRowText(emulator);
        if (!batch([&]() QN_REQUIRES(mutex) {
                if (Internals::deleteRow(*this, kEmulators, oldId))
                    Internals::writeRow(*this, kEmulators, emulator.id, "", text);
            }))
            return false;
        stored = findEmulator(emulator.id);
    } else if (!Internals::saveRow(*this, kEmulators, emulators, emulator, std::string(), emulatorRowText,
                                   emulatorFromRow)) {
        return false;
    }
    if (stored) {
        *stored = emulator;
    } else {
        in_->emulatorIndex.append(emulators, emulator);
    }
    Internals::otherChange(*this);
    return true;
}

bool Store::upsertFolder(const GameFolder& folder) {
    std::lock_guard<StoreMutex> lock(mutex);
    if (in_->batchFailed) return false;
    if (!Internals::saveRow(*this, kFolders, folders, folder, folder.emulatorID, folderRowText, folderFromRow))
        return false;
    const GameFolder given = folder;  // the argument may be one of the folders overwritten below
    bool replaced = false;
    for (auto& stored : folders) {
        if (stored.id == given.id) {
            stored = given;
            replaced = true;
        }
    }
    if (!replaced) folders.push_back(given);
    Internals::otherChange(*this);
    return true;
}

bool Store::readValue(const std::string& key, const std::function<void(std::string_view)>& use) {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    if (!db) return false;
    sqlite3_stmt* s = in_->statement(db, in_->readValueStatement, "SELECT value FROM meta WHERE key = ?");
    if (!s) return false;
    bindText(s, 1, key);
    bool found = false;
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL) {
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
    if (in_->batchFailed) return false;
    if (!db) return true;
    sqlite3_stmt* s = in_->statement(db, in_->writeValueStatement,
                                     "INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE"
                                     " SET value = excluded.value");
    TimeSplit::Share share("SQLite");
    if (s) {
        bindText(s, 1, key);
        sqlite3_bind_blob(s, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
        if (stepOnce(s) == SQLITE_DONE) return true;
    }
    Internals::writeFailed(*this, errorText(db));
    return false;
}

bool Store::upsertGame(const Game& game) { return Internals::putGame(*this, game); }

bool Store::upsertGame(Game&& game) { return Internals::putGame(*this, std::move(game)); }

bool Store::deleteFolder(const std::string& id) {
    std::lock_guard<StoreMutex> lock(mutex);
    if (in_->batchFailed) return false;
    if (!Internals::deleteRow(*this, kFolders, id)) return false;
    folders.erase(std::remove_if(folders.begin(), folders.end(), [&](const GameFolder& f) { return f.id == id; }),
                  folders.end());
    Internals::otherChange(*this);
    return true;
}

bool Store::deleteGame(const std::string& id) {
    std::lock_guard<StoreMutex> lock(mutex);
    if (in_->batchFailed) return false;
    if (!Internals::deleteRow(*this, kGames, id)) return false;
    in_->eraseGames(games, id);
    Internals::gameChanged(*this, id);
    return true;
}

bool Store::deleteGames(const std::vector<std::string>& ids) {
    std::lock_guard<StoreMutex> lock(mutex);
    if (in_->batchFailed) return false;
    if (ids.empty()) return true;
    const uint64_t counterBefore = changeCounter;
    const std::unordered_set<std::string> gone(ids.begin(), ids.end());
    const bool saved = batch([&]() QN_REQUIRES(mutex) {
        for (const std::string& id : gone) {
            if (!Internals::deleteRow(*this, kGames, id)) return;
        }
        in_->eraseGames(games, gone);
    });
    // One step of the counter for many games: views build themselves anew.
    if (saved || changeCounter == counterBefore) Internals::otherChange(*this);
    return saved;
}

bool Store::deleteEmulator(const std::string& id) {
    std::lock_guard<StoreMutex> lock(mutex);
    if (in_->batchFailed) return false;
    const uint64_t counterBefore = changeCounter;
    const bool saved = batch([&]() QN_REQUIRES(mutex) {
        for (const auto& folder : folders) {
            if (equalsIgnoreCase(folder.emulatorID, id) && !Internals::deleteRow(*this, kFolders, folder.id)) return;
        }
        folders.erase(std::remove_if(folders.begin(), folders.end(),
                                     [&](const GameFolder& f) { return equalsIgnoreCase(f.emulatorID, id); }),
                      folders.end());
        for (auto& game : games) {
            const bool owned = equalsIgnoreCase(game.emulatorIDString, id);
            const bool launches = equalsIgnoreCase(game.launchEmulatorIDString, id);
            if (!owned && !launches) continue;
            Game detached = game;
            if (owned) detached.emulatorIDString.clear();
            if (launches) detached.launchEmulatorIDString.clear();
            if (!Internals::writeRow(*this, kGames, detached.id, detached.emulatorIDString,
                                     gameRowText(detached)))
                return;
            game = std::move(detached);
        }
        // Each removed emulator's row goes by its own id, also when its letter case differs.
        for (const auto& emulator : emulators) {
            if (equalsIgnoreCase(emulator.id, id) && !Internals::deleteRow(*this, kEmulators, emulator.id)) return;
        }
        if (!Internals::deleteRow(*this, kEmulators, id)) return;
        emulators.erase(std::remove_if(emulators.begin(), emulators.end(),
                                       [&](const Emulator& e) { return equalsIgnoreCase(e.id, id); }),
                        emulators.end());
    });
    // A failed batch has reloaded the lists, which already counted as a change.
    if (saved || changeCounter == counterBefore) Internals::otherChange(*this);
    return saved;
}

}  // namespace qn
