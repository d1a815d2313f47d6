/*
 * Fetches games and portrait grids from SteamGridDB and finds one cover for a title. Requests pass
 * through steamGridDbGet, which adds the key, sorts the response with readAnswer and records the
 * outcome in reach. A rate-limit answer blocks the provider, and that state outlives the call:
 * later requests are held back by the isAvailable check. findSteamGridDbCover joins the two steps,
 * a name search and then the grids of the best candidates.
 */
#include "covers/steamgriddb_client.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "covers/cover_http.h"
#include "covers/cover_time.h"
#include "covers/json_readers.h"
#include "covers/quotas.h"
#include "covers/service_base.h"
#include "foundation/http.h"
#include "foundation/metadata_settings.h"
#include "foundation/text.h"
#include "library/scan/title_match.h"

namespace qn::covers {
namespace {

const char* const kSteamGridsPath = "/grids/steam/";

// The answer's data, or why there is none: the kind of the failure when an answer came.
std::optional<nlohmann::json> readAnswer(const http::Response& response, LookupFailure& failure) {
    if (response.status == 401 || response.status == 403) {
        failure = LookupFailure::Refused;
        return std::nullopt;
    }
    // The service does not know the game or app: nothing to offer, but no failure.
    if (response.status == 404) return nlohmann::json::array();
    if (response.status == 429) {
        const auto found = response.headers.find("retry-after");
        const std::optional<std::string> retryAfter =
            found == response.headers.end() ? std::nullopt : std::optional<std::string>(found->second);
        // A "retry-after" of 120 pauses the service for 120 seconds from now, one of 2 for 5
        // seconds. The failure keeps the kind the caller gave it.
        block(Provider::SteamGridDB, currentTime() + steamGridDbRetryWait(retryAfter), "rate limit");
        return std::nullopt;
    }
    if (response.status < 200 || response.status > 299) {
        failure = exchangeFailure(response);
        return std::nullopt;
    }
    const std::optional<nlohmann::json> answer = parseJson(response.body);
    // A 2xx answer whose body does not parse gives no value, and failure stays as the caller set
    // it.
    if (!answer) return std::nullopt;
    return steamGridDbData(*answer);
}

}  // namespace

std::optional<nlohmann::json> steamGridDbGet(const std::string& path, Reach& reach) {
    const std::string key = metadata::steamGridDbApiKey();
    // Without a key or during a pause nothing is sent, and reach is left alone because nothing was
    // learnt of the service.
    if (key.empty() || !isAvailable(Provider::SteamGridDB)) return std::nullopt;

    const http::Response response =
        coverGet(serviceBase("steamgriddb", "https://www.steamgriddb.com") + "/api/v2" + path,
                  {{"Authorization", "Bearer " + key}, {"Accept", "application/json"}});
    LookupFailure failure = LookupFailure::Failed;
    std::optional<nlohmann::json> data = readAnswer(response, failure);
    // An empty list has a value, so an unknown game counts as a good answer and not as a failure.
    reach.add(data.has_value(), failure);
    return data;
}

std::vector<SteamGridDbGame> steamGridDbSearch(const std::string& title, Reach& reach) {
    const std::optional<nlohmann::json> data =
        steamGridDbGet("/search/autocomplete/" + steamGridDbPathText(title), reach);
    return data ? readSteamGridDbGames(*data) : std::vector<SteamGridDbGame>();
}

std::vector<SteamGridDbGrid> steamGridDbGrids(const std::string& path, int count, Reach& reach) {
    // What follows the Steam prefix must be an app number, or the call ends without a request.
    // Paths such as "/grids/game/12" are not checked here.
    if (startsWith(path, kSteamGridsPath) && !isAllDigits(path.substr(std::string(kSteamGridsPath).size()))) {
        return {};
    }
    // Asks for two more than count, which leaves some room for entries that readSteamGridDbGrids
    // drops; that function then cuts the list to count.
    const std::optional<nlohmann::json> data =
        steamGridDbGet(path + "?dimensions=600x900,342x482,660x930&types=static&nsfw=false&humor=false&limit=" +
                           std::to_string(count + 2),
                       reach);
    return data ? readSteamGridDbGrids(*data, count) : std::vector<SteamGridDbGrid>();
}

std::optional<CoverHit> findSteamGridDbCover(const std::string& title, bool withTitle, Reach& reach) {
    std::vector<SteamGridDbGame> candidates = steamGridDbSearch(title, reach);
    // Names that do not match the title are removed first, so that none of them uses up one of the
    // two tries below.
    std::erase_if(candidates, [&](const SteamGridDbGame& game) { return !titles::titlesMatch(title, game.name); });
    const std::string folded = foldForSearch(title);
    // Names equal to the title after folding move to the front, and both groups keep the service's
    // order. As the loop stops after two, this order decides which games are asked for grids.
    std::stable_partition(candidates.begin(), candidates.end(),
                          [&](const SteamGridDbGame& game) { return foldForSearch(game.name) == folded; });
    // Two candidates at most, so a cover costs no more than three requests: the search and two
    // grid lists.
    for (size_t i = 0; i < candidates.size() && i < 2; ++i) {
        const std::vector<SteamGridDbGrid> grids =
            steamGridDbGrids("/grids/game/" + std::to_string(candidates[i].id), 1, reach);
        if (!grids.empty()) {
            return CoverHit{grids.front().url, withTitle ? candidates[i].name : std::string(), "steamgriddb"};
        }
    }
    return std::nullopt;
}

}  // namespace qn::covers
