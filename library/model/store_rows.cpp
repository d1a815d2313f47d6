// The store's row writes and deletes, what a failed one does, and the change counter's steps.
#include <sqlite3.h>

#include <string>

#include "foundation/log.h"
#include "foundation/status.h"
#include "foundation/time_split.h"
#include "library/model/library_errors.h"
#include "library/model/store.h"
#include "library/model/store_internals.h"

namespace qn {

using namespace store_parts;

// Whether the game's row waits for the end of the batch: a game the batch adds (stored is
// null) or added before, once a write of the batch went through.
bool Store::Internals::rowWaits(Store& store, const Game* stored) QN_REQUIRES(store.mutex) {
    const Internals& in = *store.in_;
    if (!store.db || store.transactionDepth == 0 || !in.batchHasWritten) return false;
    return stored == nullptr ||
           (in.addedFrom != kNoneAdded && static_cast<size_t>(stored - store.games.data()) >= in.addedFrom);
}

// Writes the rows of the games the batch added, each as it stands now. False when one could
// not be written (the batch then fails).
bool Store::Internals::writeAddedRows(Store& store) QN_REQUIRES(store.mutex) {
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

// Reports a failed write: inside a batch it fails the whole batch (one status line when the
// batch ends); a single write posts its own status line.
void Store::Internals::writeFailed(Store& store, const std::string& message) QN_REQUIRES(store.mutex) {
    log("sqlite write failed: " + message);
    // Damage a load did not meet (in an index) shows when a write reaches it.
    if (!store.in_->damage && store.db && isDamage(sqlite3_extended_errcode(store.db))) {
        markDamaged(store, libraryError(store.db), store.games.size());
    }
    // A damaged file is refused in the library's own words, with the way out. SQLite's words about
    // the damage ("database disk image is malformed") were in the message that told it and are in
    // the log; on every refused change they would only bury the way out.
    const std::string reason = store.in_->damage ? damagedLibraryRefusal() : message;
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
void Store::Internals::markDamaged(Store& store, const LibraryError& error, size_t gamesRead) QN_REQUIRES(store.mutex) {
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
void Store::Internals::keepAsFound(Store& store, const LibraryError& error) QN_REQUIRES(store.mutex) {
    Internals& in = *store.in_;
    in.damage = LibraryDamage{in.path, error, 0};
    execStatement(store.db, "PRAGMA query_only=1");
    sqlite3_db_config(store.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

// True when the row was written, or when there is no database to write to. A replaced row
// keeps its place in the table, so a reload lists records in the order memory has them.
bool Store::Internals::writeRow(Store& store, Table table, const std::string& id, const std::string& owner,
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

bool Store::Internals::deleteRow(Store& store, Table table, const std::string& id) QN_REQUIRES(store.mutex) {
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

// Every step of the change counter goes through one of these two.
void Store::Internals::gameChanged(Store& store, const std::string& id) QN_REQUIRES(store.mutex) {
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

void Store::Internals::otherChange(Store& store) QN_REQUIRES(store.mutex) {
    ++store.changeCounter;
    store.in_->journal.clear();
    store.in_->journalStart = store.changeCounter;
}

}  // namespace qn
