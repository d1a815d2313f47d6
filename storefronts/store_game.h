#pragma once
// One game as a storefront source reports it (a local install scan or an account's owned list),
// the URI that starts it in its store's client and the platform-list text.
#include <optional>
#include <string>

#include "library/model/model_tables.h"

namespace qn::storefronts {

struct StoreGame {
    Storefront store = Storefront::Steam;
    std::string id;     // Steam app id (decimal), Epic app name, GOG game id
    std::string title;  // as the store gives it
    bool installed = false;
    // Installed games: the install folder (Steam) or the program when it exists, else the folder
    // (Epic, GOG). Empty for games known only from the account.
    std::string installPath;
    std::string coverUrl;  // may be empty
    std::optional<std::string> platforms;  // platformList(); unset when the source names none

    bool operator==(const StoreGame&) const = default;
};

// A new Steam or GOG game whose cover is looked up after the import.
struct CoverRequest {
    std::string gameId;  // library game id
    std::string tag;     // store key + ":" + store game id, for example "steam:440"
    // The cover the merge gave the game: a cover found later replaces only that one, never a
    // cover the user picked in the meantime.
    std::string mergedCover;

    bool operator==(const CoverRequest&) const = default;
};

// "steam://rungameid/<id>", "com.epicgames.launcher://apps/<id>?action=launch&silent=true" or
// "goggalaxy://openGameView/<id>", with the id percent-encoded; empty when the id cannot stand in
// a URI (a Steam app id that is not all digits, an empty id): such a store game is never imported.
std::string launchUri(Storefront store, const std::string& id);

// The names of the true ones among "windows", "mac", "linux", in that order, joined by ",".
std::string platformList(bool windows, bool mac, bool onLinux);

}  // namespace qn::storefronts
