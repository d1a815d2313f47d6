#pragma once
// Brings the library in line with one store's found games (installed and owned) in one store
// transaction: updates the library games that stand for them, adopts a plain game at a found
// install path, adds new ones unless blocked, and removes or marks as not installed the store's
// games that were not found again. Blocking; the import job's thread.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "library/model/model_tables.h"
#include "library/model/store.h"
#include "storefronts/import_summary.h"
#include "storefronts/store_game.h"

namespace qn::storefronts {

struct StoreMerge {
    Storefront store = Storefront::Steam;
    // Found games by store game id, handled in byte order of the ids.
    std::map<std::string, StoreGame> found;
    // Store game id -> library game id of every library game of this store (knownGameIndex); the
    // merge adds the games it adopts or creates.
    std::map<std::string, std::string> known;
    // gamePathKey of every blocked game (blockedGameKeys).
    std::set<std::string> blockedKeys;
    // Present only when the account's owned list was fetched.
    std::optional<std::set<std::string>> ownedIds;
    bool signedIn = false;

    // Filled by the merge: the id of every found game it handled.
    std::set<std::string> foundIds;
};

// Store game id -> library game id for the library games of the store: keyed by storefrontGameID,
// or for an Epic game without one by its epicAppName; a later game with the same key wins.
std::map<std::string, std::string> knownGameIndex(const Store& library, Storefront store) QN_REQUIRES(library.mutex);

// Runs the merge inside one Store::batch, counting into the summary and appending a cover request
// for every new Steam or GOG game. When the library cannot be saved nothing of the merge is kept:
// the counters and requests are as before, the summary gets the line "<store>: the library could
// not be saved.", and the result is false.
bool mergeStoreGames(Store& library, StoreMerge& merge, ImportSummary& summary, std::vector<CoverRequest>& covers)
    QN_REQUIRES(library.mutex);

}  // namespace qn::storefronts
