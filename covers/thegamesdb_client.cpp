/*
 * Sends one name search to TheGamesDB and turns the answer into a list of games or a classified
 * failure. Two local checks, for the key and for a pause, come before the request. After it the
 * HTTP status, the JSON and the reported allowance are examined in that order, and only an answer
 * that gets past them is read for games. What is learnt about the allowance goes to the quota
 * store, which the pause check of the next search consults.
 */
#include "covers/thegamesdb_client.h"

#include <nlohmann/json.hpp>

#include "covers/cover_http.h"
#include "covers/json_readers.h"
#include "covers/quotas.h"
#include "covers/service_base.h"
#include "foundation/encoding.h"
#include "foundation/http.h"
#include "foundation/metadata_settings.h"

namespace qn::covers {
namespace {

const char* const kUsedUp = "TheGamesDB monthly allowance used up.";

}  // namespace

std::optional<std::vector<TgdbGame>> searchTheGamesDb(const std::string& name, const std::string& platformIds,
                                                      bool includePlatforms, LookupFailure& failure,
                                                      std::string& why) {
    const std::string key = metadata::theGamesDbApiKey();
    if (key.empty()) {
        failure = LookupFailure::NotAsked;
        why = "TheGamesDB API key is missing.";
        return std::nullopt;
    }
    if (!isAvailable(Provider::TheGamesDB)) {
        failure = LookupFailure::NotAsked;
        why = kUsedUp;
        return std::nullopt;
    }

    // The key travels in the query, which the transport never writes to the log.
    std::string url = serviceBase("thegamesdb", "https://api.thegamesdb.net") +
                      "/v1.1/Games/ByGameName?apikey=" + urlEncode(key) + "&name=" + urlEncode(name) +
                      "&include=" + (includePlatforms ? "boxart,platform" : "boxart");
    // The brackets are written already encoded, as %5B and %5D, and urlEncode takes care of the
    // comma: "6,8" is sent as 6%2C8.
    if (!platformIds.empty()) url += "&filter%5Bplatform%5D=" + urlEncode(platformIds);
    const http::Response response = coverGet(url);

    // Must come before the range check below, which would report a plain HTTP error and start no
    // pause. The body is not read here, so no refresh time is passed on.
    if (response.status == 403) {
        theGamesDbAllowanceUsedUp(std::nullopt);
        failure = LookupFailure::Failed;
        why = kUsedUp;
        return std::nullopt;
    }
    if (response.status < 200 || response.status > 299) {
        failure = exchangeFailure(response);
        why = "TheGamesDB HTTP " + std::to_string(response.status);
        return std::nullopt;
    }
    const std::optional<nlohmann::json> answer = parseJson(response.body);
    if (!answer || !answer->is_object()) {
        failure = LookupFailure::Failed;
        why = "TheGamesDB response could not be decoded.";
        return std::nullopt;
    }

    const TgdbAllowance allowance = readTheGamesDbAllowance(*answer);
    if (allowance.usedUp) {
        theGamesDbAllowanceUsedUp(allowance.refreshSeconds);
        failure = LookupFailure::Failed;
        return std::nullopt;
    }
    // An answer without a figure leaves the stored count as it was.
    if (allowance.remaining) {
        recordCounts(Provider::TheGamesDB, std::nullopt, std::nullopt, allowance.remaining);
        // The last request of the month still brings its games.
        if (*allowance.remaining < 1) theGamesDbAllowanceUsedUp(allowance.refreshSeconds);
    }
    return readTheGamesDbGames(*answer);
}

}  // namespace qn::covers
