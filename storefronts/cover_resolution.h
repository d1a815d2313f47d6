#pragma once
// Covers of the Steam and GOG games an import has just added. A new Steam game starts with Steam's
// tall library picture, which some apps lack: when the content host does not have it, the wide
// header picture becomes the cover. A new GOG game gets the vertical cover of GOG's games
// database. Six workers ask at once; the results reach the library together in one transaction,
// and only games whose cover is still the one the import gave them change. Blocking: a background
// job started after the import.
#include <optional>
#include <string>
#include <vector>

#include "library/model/store.h"
#include "storefronts/store_game.h"

namespace qn::storefronts {

struct CoverResult {
    std::string gameId;
    std::string url;
    std::string mergedCover;  // the cover the game must still have for the result to apply
};

// Checks every request and writes the results to the library (Store::instance()).
void resolveCovers(std::vector<CoverRequest> requests);

// The new cover for one request's tag ("steam:440", "gog:1207658924"); none when the game keeps
// the cover it has. Never throws: a GOG look-up that fails gives none, a Steam check that fails
// gives the header picture. Ids that are not all digits give none without a request.
std::optional<std::string> resolveCover(const std::string& tag);

// The body of the transaction: each result whose game still exists and still has its merged
// cover becomes the game's cover and its only cover option.
void applyCovers(const std::vector<CoverResult>& results, Store& library) QN_REQUIRES(library.mutex);

}  // namespace qn::storefronts
