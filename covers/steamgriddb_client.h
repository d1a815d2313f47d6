#pragma once
// Portrait covers ("grids") from SteamGridDB with the user's API key, sent only in the
// Authorization header. The client keeps no state: each call adds what its requests learnt to the
// caller's reach (a refused key sets its `refused`), a rate-limit answer pauses the provider for
// the time the service asks. Any thread; each call blocks for its exchanges.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "covers/providers.h"
#include "covers/steamgriddb_answers.h"

namespace qn::covers {

// GET of the API path ("/search/...", "/grids/..."): the answer's data, an empty list for 404
// and for an answer that says it did not succeed; no value on every failure, and without a
// request when no key is stored or the provider is paused.
std::optional<nlohmann::json> steamGridDbGet(const std::string& path, Reach& reach);

// The games whose names SteamGridDB finds for the title, in its order.
std::vector<SteamGridDbGame> steamGridDbSearch(const std::string& title, Reach& reach);

// The best count grids of "/grids/game/<id>" or "/grids/steam/<app id>" (count + 2 are asked
// for). A Steam app id that is not all digits sends nothing: it comes from outside data.
std::vector<SteamGridDbGrid> steamGridDbGrids(const std::string& path, int count, Reach& reach);

// One cover for a library title: the first grid of the first of at most two matching games,
// games named exactly as the title first. The hit carries SteamGridDB's name when withTitle.
std::optional<CoverHit> findSteamGridDbCover(const std::string& title, bool withTitle, Reach& reach);

}  // namespace qn::covers
