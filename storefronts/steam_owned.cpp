/*
 * Lists the account's games, trying the sign-in's access token first and the user's own Web API
 * key second. steamOwned obtains a token with enough time left, renewing and storing it if needed,
 * then sends the request and turns the reply into StoreGame values. Failures travel as StoreError.
 * Steam result codes from a renewal are converted to that type, because the fallback to the key
 * catches nothing else.
 */
#include "storefronts/steam_owned.h"

#include <nlohmann/json.hpp>

#include "foundation/encoding.h"
#include "foundation/text.h"
#include "storefronts/accounts.h"
#include "storefronts/steam_auth.h"
#include "storefronts/steam_scan.h"
#include "storefronts/store_requests.h"

namespace qn::storefronts {
namespace {

using json = nlohmann::json;

constexpr const char* kNotSignedIn = "Not signed in.";
constexpr const char* kAccessTokenKey = "steam.accessToken";

// The token's "exp" when its payload is an object holding a number there.
std::optional<double> expiry(const std::string& token) {
    const std::optional<json> payload = jwtPayload(token);
    if (!payload || !payload->is_object()) return std::nullopt;
    const auto exp = payload->find("exp");
    if (exp == payload->end() || !exp->is_number()) return std::nullopt;
    return exp->get<double>();
}

// Turns a failed write into an exception, so a renewal cannot finish with a token that was not
// stored.
void keepSecret(const std::string& key, const std::string& value) {
    std::string error;
    if (!writeSecret(key, value, error)) throw StoreError(error);
}

// A current access token: the stored one while it has more than five minutes left, else a new one
// from the refresh token.
std::string accessToken(const std::function<double()>& now) {
    const std::string stored = readSecret(kAccessTokenKey);
    if (!stored.empty()) {
        const std::optional<double> exp = expiry(stored);
        // With now at 1000, a token ending at 1301 is used and one ending at 1300 is renewed. A
        // token whose end cannot be read is renewed as well.
        if (exp && *exp > now() + 300) return stored;
    }
    const std::string refresh = refreshToken(Storefront::Steam);
    std::string id = steamId();
    if (id.empty()) id = steamIdFromToken(refresh);
    if (refresh.empty() || id.empty()) throw StoreError(kNotSignedIn);
    // An expired refresh token ends here without a request. One with no readable "exp" is still
    // sent, which leaves the decision to Steam.
    if (const std::optional<double> exp = expiry(refresh); exp && *exp < now()) {
        throw StoreError("Steam sign-in expired. Sign in again.");
    }
    json answer;
    try {
        answer = steamAuthCall("GenerateAccessTokenForApp",
                               {{"refresh_token", refresh}, {"steamid", id}, {"renewal_type", "1"}},
                               /*useGet=*/false);
    } catch (const SteamAuthError& error) {
        // Code 15 is handled here because steamErrorText has no case for it and would give just
        // the error number.
        if (error.eresult() == 15) throw StoreError("Steam needs you to sign in again.");
        throw StoreError(steamErrorText(error.eresult()));
    }
    const std::string access = textMember(answer, "access_token");
    // Checked before anything is written, so an unusable reply leaves both stored tokens as they
    // were.
    if (access.empty()) throw StoreError("Steam response could not be read.");
    // The rotated refresh token first: the old one may already be spent.
    if (const std::string rotated = textMember(answer, "refresh_token"); !rotated.empty()) {
        std::string error;
        if (!setRefreshToken(Storefront::Steam, rotated, error)) throw StoreError(error);
    }
    // If this write fails, a rotated refresh token is already stored, and a later call can renew
    // from it.
    keepSecret(kAccessTokenKey, access);
    return access;
}

}  // namespace

std::vector<StoreGame> steamOwned(const std::function<double()>& now) {
    const std::string id = steamId();
    if (id.empty()) throw StoreError(kNotSignedIn);
    const std::string apiKey = steamApiKey();
    // Without a refresh token the token path is skipped, even if an access token is still stored.
    if (!refreshToken(Storefront::Steam).empty()) {
        try {
            return getSteamOwnedGames(id, "access_token", accessToken(now));
        } catch (const StoreError&) {
            // Rethrows the token path's own error, so a user without a key sees why the sign-in
            // failed.
            if (apiKey.empty()) throw;
            // The user's own key still works when the sign-in does not: its failure is the one
            // worth reporting.
        }
    }
    if (apiKey.empty()) throw StoreError(kNotSignedIn);
    return getSteamOwnedGames(id, "key", apiKey);
}

std::vector<StoreGame> getSteamOwnedGames(const std::string& steamId, const std::string& parameter,
                                          const std::string& value) {
    // The id goes into the address as it is.
    if (!isAllDigits(steamId)) throw StoreError(kNotSignedIn);
    http::Request request;
    // The parameter name is inserted unescaped, so callers must pass a plain fixed name. The value
    // is escaped because a key may hold characters such as "+" or a space.
    request.url = steamApiBase() + "/IPlayerService/GetOwnedGames/v1/?" + parameter + "=" + urlEncode(value) +
                  "&steamid=" + steamId + "&include_appinfo=1&include_played_free_games=1&include_free_sub=1&format=json";
    return readSteamOwnedGames(requestJson("Steam", request));
}

std::vector<StoreGame> readSteamOwnedGames(const json& answer) {
    constexpr const char* kPrivate = "Steam did not list this account's games; its game details may be private.";
    // On JSON that is not an object, find gives end(), so such an answer also ends in the kPrivate
    // error.
    const auto response = answer.find("response");
    if (response == answer.end()) throw StoreError(kPrivate);
    // Without this check a "response" that is a list would fail the next lookup and be reported as
    // a private account.
    if (!response->is_object()) throw StoreError("Steam response could not be read.");
    const auto games = response->find("games");
    if (games == response->end()) throw StoreError(kPrivate);
    if (!games->is_array()) throw StoreError("Steam response could not be read.");
    std::vector<StoreGame> owned;
    for (const json& element : *games) {
        StoreGame game;
        // Steam's id may be a number or a text; both come out as text. An element that is no
        // object gives empty texts and is skipped below.
        game.id = textMember(element, "appid");
        game.title = textMember(element, "name");
        // App ids go into launch and cover addresses: digits only.
        if (!isAllDigits(game.id) || game.title.empty()) continue;
        game.store = Storefront::Steam;
        game.coverUrl = steamCoverUrl(game.id);
        owned.push_back(std::move(game));
    }
    return owned;
}

}  // namespace qn::storefronts
