#pragma once
// The games a signed-in Epic account owns. Epic's library lists everything the account holds,
// games and add-ons alike, without titles; each item is looked up in Epic's catalog (8 workers
// at once) for its title, cover and platforms, and to tell games from the rest. Items found not to
// be games are remembered in the settings ("Storefronts.Epic.NonGameAppNames", memory version
// "Storefronts.Epic.GameFilterVersion" 3), so later imports skip them. Blocking: the import job.
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "storefronts/store_game.h"
#include "storefronts/store_requests.h"

namespace qn::storefronts {

// One kept item of the library answer. The app name is the Epic game's store id.
struct EpicLibraryItem {
    std::string catalogNamespace;
    std::string catalogItemId;
    std::string appName;

    bool operator==(const EpicLibraryItem&) const = default;
};

struct EpicLibraryPage {
    std::vector<EpicLibraryItem> items;  // in answer order, without engine and private items
    std::string nextCursor;              // "" on the last page
};

enum class EpicCatalogKind { Neither, Game, NonGame };

struct EpicCatalogResult {
    EpicCatalogKind kind = EpicCatalogKind::Neither;
    StoreGame game;  // for a game
};

// Returns the owned games; `ownedIds` receives the app name of every owned item not known to be
// a non-game (also those not looked up because the library has them, and those whose look-up
// failed). `libraryIds` are the Epic ids already in the library. Throws StoreError when not
// signed in, when the token renewal fails or when a library page fails; the settings are then
// left as they were.
std::vector<StoreGame> epicOwned(const std::set<std::string>& libraryIds, std::set<std::string>& ownedIds);

// One library answer. An answer without "records", or with members of the wrong type, throws
// StoreError "Epic response could not be read.".
EpicLibraryPage readEpicLibraryPage(const nlohmann::json& answer);
// What one catalog answer says of the item. Never throws: an entry of an unexpected shape is
// Neither, like one that is missing.
EpicCatalogResult readEpicCatalogEntry(const nlohmann::json& answer, const EpicLibraryItem& item);

}  // namespace qn::storefronts
