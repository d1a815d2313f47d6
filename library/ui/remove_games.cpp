/*
 * Deletes games from the store under its lock, either one at a time with a block or many together
 * without one. removeFromLibrary works out the block key and source name from the game, blocks it,
 * deletes it and then clears the UI state that pointed at it. clearEmulatorGames gathers folder
 * keys and emulator ids first and turns them into a predicate for removeGamesWhere, which does the
 * deleting and reports the count.
 */
#include "library/ui/remove_games.h"

#include <set>
#include <vector>

#include "emulators/blocked_games.h"
#include "foundation/contracts.h"
#include "foundation/paths.h"
#include "foundation/status.h"
#include "foundation/text.h"
#include "library/logic/lower_key.h"
#include "library/model/model_tables.h"
#include "library/model/store.h"
#include "library/scan/link_groups.h"
#include "library/ui/library_state.h"

namespace qn {

void removeFromLibrary(const std::string& gameId) QN_REQUIRES(uiThread) {
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    const Game* game = store.findGame(gameId);
    if (!game) return;

    // A storefront id wins over a RomM number: Steam game 400 gets "storefront/steam/400", an
    // imported RomM game 12 gets "romm/12". With neither, or with rommImported false or unset, the
    // source stays empty and the game is blocked under its file path.
    const auto storefront = storefrontFromKey(game->librarySourceID);
    std::string keySource;
    if (storefront && !game->storefrontGameID.empty()) {
        keySource = storefrontGamePath(*storefront, game->storefrontGameID);
    } else if (game->rommImported.value_or(false) && game->rommRomID) {
        keySource = rommGamePath(*game->rommRomID);
    }
    std::string sourceName;
    // The emulator's name comes first, then the storefront's. A game with neither is blocked with
    // an empty source name.
    if (const Emulator* emulator = store.findEmulator(game->emulatorIDString)) {
        sourceName = emulator->name;
    } else if (storefront) {
        sourceName = storefrontDisplayName(*storefront);
    }
    // Blocked before it is deleted: a scan that runs next never sees it unblocked.
    blockGame(game->romPath, game->displayTitle(), sourceName, keySource);
    // The game pointer leads into the store, so nothing reads it from here on.
    store.deleteGame(gameId);

    LibraryState& state = libraryState();
    if (state.selectedGameId == gameId) state.selectedGameId.clear();
    if (state.detailsGameId == gameId) state.detailsGameId.clear();
}

void removeGamesWhere(const std::function<bool(const Game&)>& predicate) {
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    // Ids are collected first, because deleting during the loop would change the list being
    // walked.
    std::vector<std::string> ids;
    for (const Game& game : store.games) {
        if (predicate(game)) ids.push_back(game.id);
    }
    store.deleteGames(ids);
    pushStatus("Removed " + std::to_string(ids.size()) + " game(s).");
}

void clearEmulatorGames(const std::string& emulatorId) {
    std::vector<std::string> folderKeys;
    std::set<std::string> owners;  // lower-cased ids whose games may be taken from its folders
    {
        // The lock ends with this block. Strings alone leave it, so nothing points into the store
        // when removeGamesWhere locks it again.
        Store& store = Store::instance();
        StoreLock lock(store.mutex);
        for (const GameFolder* folder : store.foldersOf(emulatorId)) {
            if (folderPurposeFromString(folder->folderPurpose) == FolderPurpose::Games) {
                folderKeys.push_back(pathKey(folder->folderPath));
            }
        }
        owners.insert(toLower(emulatorId));
        // Games of unrelated emulators that happen to lie in these folders keep their edits; only
        // the emulator's own link group shares its files.
        if (const auto group = links::groupOf(store, emulatorId)) {
            for (const Emulator* member : group->members) owners.insert(toLower(member->id));
        }
    }
    const std::string own = toLower(emulatorId);
    removeGamesWhere([&](const Game& game) {
        const std::string emulator = toLower(game.emulatorIDString);
        if (emulator == own) return true;
        // Games without an emulator stay, even inside these folders.
        if (game.emulatorIDString.empty() || !owners.count(emulator)) return false;
        return insideAny(pathKey(game.romPath), folderKeys);
    });
}

}  // namespace qn
