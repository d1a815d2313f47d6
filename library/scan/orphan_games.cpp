/*
 * Gathers the ids of games whose emulator lookup fails, then deletes them as one batch under the
 * same lock.
 */
#include "library/scan/orphan_games.h"

#include <string>
#include <vector>

#include "library/model/store.h"

namespace qn::scanner {

int removeOrphanGames() {
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    // Ids are collected first so that store.games is not changed while the loop walks it.
    std::vector<std::string> orphans;
    for (const Game& game : store.games) {
        if (!game.emulatorIDString.empty() && store.findEmulator(game.emulatorIDString) == nullptr) {
            orphans.push_back(game.id);
        }
    }
    if (orphans.empty()) return 0;
    const bool saved = store.deleteGames(orphans);
    return saved ? static_cast<int>(orphans.size()) : 0;
}

}  // namespace qn::scanner
