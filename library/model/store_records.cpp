// The store's upserts and deletes of emulators, folders and games.
#include <sqlite3.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "foundation/log.h"
#include "foundation/text.h"
#include "foundation/time_split.h"
#include "library/model/rows.h"
#include "library/model/store.h"
#include "library/model/store_internals.h"

namespace qn {

using namespace store_parts;

// Puts a stored record the caller changed in place back to its row, when the change could
// not be written. Leaves it as it is when the row cannot be read.
template <class Record, class FromRow>
void Store::Internals::restoreFromRow(Store& store, Table table, Record& record, FromRow fromRow) QN_REQUIRES(store.mutex) {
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

// Serialises and writes the record's row. When the record handed in is a stored one that
// the caller changed in place and the change cannot be written, it is put back as its row
// has it, so the lists never hold what the database does not.
template <class Record, class ToText, class FromRow>
bool Store::Internals::saveRow(Store& store, Table table, std::vector<Record>& list, const Record& record,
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
bool Store::Internals::putGame(Store& store, Given&& game) {
    StoreLock lock(store.mutex);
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

bool Store::upsertEmulator(const Emulator& emulator) {
    StoreLock lock(mutex);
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
    StoreLock lock(mutex);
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

bool Store::upsertGame(Game&& game) { return Internals::putGame(*this, std::move(game)); }

bool Store::deleteFolder(const std::string& id) {
    StoreLock lock(mutex);
    if (in_->batchFailed) return false;
    if (!Internals::deleteRow(*this, kFolders, id)) return false;
    folders.erase(std::remove_if(folders.begin(), folders.end(), [&](const GameFolder& f) { return f.id == id; }),
                  folders.end());
    Internals::otherChange(*this);
    return true;
}

bool Store::deleteGame(const std::string& id) {
    StoreLock lock(mutex);
    if (in_->batchFailed) return false;
    if (!Internals::deleteRow(*this, kGames, id)) return false;
    in_->eraseGames(games, id);
    Internals::gameChanged(*this, id);
    return true;
}

bool Store::deleteGames(const std::vector<std::string>& ids) {
    StoreLock lock(mutex);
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
    StoreLock lock(mutex);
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
