#pragma once
// The games the signed-in Steam account owns, from the Steam Web API. The access token of the
// Steam sign-in is tried first (renewed from the refresh token when it has under five minutes
// left); the user's own Web API key is the fallback. Blocking: the import job only.
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/ids.h"
#include "storefronts/store_game.h"
#include "storefronts/store_requests.h"

namespace qn::storefronts {

// Throws StoreError: "Not signed in.", an expired or refused sign-in, or the failure of the
// owned-games request. Any failure of the token path with an API key stored retries with the key.
// `now` is the clock token lifetimes are measured against.
std::vector<StoreGame> steamOwned(const std::function<double()>& now = nowSeconds);

// One owned-games request for the Steam id with the credential ("key" or "access_token").
std::vector<StoreGame> getSteamOwnedGames(const std::string& steamId, const std::string& parameter,
                                          const std::string& value);

// The games of an owned-games answer, in answer order. An answer without a list of games is an
// error, not an empty account: "Steam did not list this account's games; its game details may be
// private.", or "Steam response could not be read." for a list of another type.
std::vector<StoreGame> readSteamOwnedGames(const nlohmann::json& answer);

}  // namespace qn::storefronts
