#pragma once
// The cover providers a scrape asks when ScreenScraper has no image for a game, one record each,
// in the order they are asked: IGDB, SteamGridDB, TheGamesDB. A record says how the provider is
// asked; the asking itself (skip a provider that refused the user's key or is paused, search the
// titles, retry with the title cut after its sequel number, stamp the time it was asked) is one
// loop for all of them (askOtherProviders). A new provider is a new record.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "covers/providers.h"
#include "covers/scrape_pipeline.h"
#include "library/model/game.h"

namespace qn::covers {

// What one search of a provider is asked with.
struct OtherAsking {
    const Game& game;
    std::string platformIds;  // the provider's platform filter for the game ("" for none)
    std::vector<std::string> regions;  // the user's region order, best first
    bool& refused;  // set when the provider refused the user's key
};

// What one search of a provider gave: a cover, and whether the answer listed games at all (a
// search that found none is not retried with a shorter title).
struct OtherAnswer {
    std::optional<CoverHit> hit;
    bool listedGames = true;
};

struct OtherProvider {
    Provider provider;
    // The time the provider was last asked about the game.
    std::optional<double> Game::*checkedAt;
    // Where a refusal of the user's key is remembered for the rest of the run; null when the
    // provider cannot tell one.
    bool RejectedProviders::*refusal;
    // Its platform filter for the game's platforms and ScreenScraper system; a provider with a
    // filter is not asked for a game the filter leaves empty. Null: asked without one.
    std::string (*platformIds)(const std::vector<std::string>& slugs, std::optional<int32_t> system);
    // A cover found without a title search (SteamGridDB's grids of a Steam game); null: none.
    std::optional<CoverHit> (*byStoreId)(const OtherAsking& asking);
    // The titles searched, in turn, for the search query; the title cut after its sequel number
    // is searched after them, without the provider's title of the game.
    std::vector<std::string> (*titles)(const std::string& query);
    // One search for the title; withTitle asks for the provider's title of the game in the hit.
    OtherAnswer (*search)(const OtherAsking& asking, const std::string& title, bool withTitle);
};

const std::vector<OtherProvider>& otherProviders();

}  // namespace qn::covers
