/*
 * Turns a pasted sign-in text into a stored Epic or GOG account, and trades codes or refresh
 * tokens for access tokens. exchangeCode trims the text, picks the code out by the store's rules
 * and sends it in one token request with the client read for that call. The status is judged
 * before the body is parsed, and a new refresh token reaches the keyring before the caller gets
 * its answer. Failures travel as StoreError: exchangeCode turns them into false and a message,
 * epicToken and gogToken pass them on.
 */
#include "storefronts/store_tokens.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "foundation/encoding.h"
#include "foundation/endpoints.h"
#include "foundation/http.h"
#include "foundation/text.h"
#include "storefronts/accounts.h"
#include "storefronts/web_login_pages.h"

namespace qn::storefronts {
namespace {

using json = nlohmann::json;

constexpr const char* kNotACode = "That doesn't look like a sign-in code. Paste the code or the whole page text.";

struct OAuthClient {
    std::string id;
    std::string secret;
};

const char* label(Storefront store) {
    return store == Storefront::Epic ? "Epic" : "GOG";
}

// Read on every call, so a client entered on the manager page counts at once. Throws the
// keyring's reason when it cannot say whether the user saved a secret of their own.
OAuthClient clientOf(Storefront store) {
    // An empty error text after the calls means the keyring answered, so only this text is tested
    // and not the secret.
    std::string error;
    OAuthClient client{oauthClientId(store), oauthClientSecret(store, error)};
    if (!error.empty()) throw StoreError(error);
    return client;
}

// The status rules both token services share.
void checkTokenStatus(Storefront store, const http::Response& response) {
    const std::string name = label(store);
    // Tested before the transport error, so a 400 or 401 reads as an expired sign-in even when an
    // error text is set too.
    if (response.status == 400 || response.status == 401) throw StoreError(name + " sign-in expired. Sign in again.");
    if (response.status < 0 || !response.error.empty()) throw StoreError(name + ": " + response.error);
    if (response.status < 200 || response.status > 299) {
        throw StoreError(name + " HTTP " + std::to_string(response.status));
    }
}

// A refresh token the keyring refuses would be lost with the old one already spent: that is an
// error for the caller, not a quiet success.
void keepRefreshToken(Storefront store, const std::string& token) {
    // An answer may bring no refresh token; the stored one then stays.
    if (token.empty()) return;
    std::string error;
    if (!setRefreshToken(store, token, error)) throw StoreError(error);
}

// Both tokens are kept because exchangeCode must also know whether a refresh token came.
struct GogTokens {
    std::string access;
    std::string refresh;
};

GogTokens gogTokens(const FormFields& fields) {
    const OAuthClient client = clientOf(Storefront::GOG);
    http::Request request;
    request.url = endpoint("gog_auth", "https://auth.gog.com") + "/token?client_id=" + urlEncode(client.id) +
                  "&client_secret=" + urlEncode(client.secret) + "&" + formEncode(fields);
    const http::Response response = http::request(request);
    checkTokenStatus(Storefront::GOG, response);
    const std::optional<json> answer = parseJson(response.body);
    GogTokens tokens;
    if (answer) tokens = {textMember(*answer, "access_token"), textMember(*answer, "refresh_token")};
    // An unreadable body ends here too, with both tokens empty. The check precedes the keyring
    // write, so an answer without an access token leaves the stored refresh token alone.
    if (tokens.access.empty()) throw StoreError("GOG response could not be read.");
    keepRefreshToken(Storefront::GOG, tokens.refresh);
    return tokens;
}

// The GOG account's user name; "" when it cannot be read, which never fails the sign-in.
std::string gogUserName(const std::string& accessToken) {
    http::Request request;
    request.url = gogEmbedBase() + "/userData.json";
    request.headers = {{"Authorization", "Bearer " + accessToken}};
    try {
        return textMember(requestJson("GOG", request), "username");
    } catch (const StoreError&) {
        return {};
    }
}

// Plain ranges keep the locale out of it, and bytes outside ASCII do not match.
bool isAsciiAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// A missing access token is no error here: callers check the members they need.
json epicToken(const FormFields& fields) {
    const OAuthClient client = clientOf(Storefront::Epic);
    http::Request request;
    request.method = "POST";
    request.url = endpoint("epic_oauth", "https://account-public-service-prod03.ol.epicgames.com") +
                  "/account/api/oauth/token";
    request.headers = {{"Authorization", "basic " + base64Encode(client.id + ":" + client.secret)},
                       {"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = formEncode(fields);
    const http::Response response = http::request(request);
    checkTokenStatus(Storefront::Epic, response);
    std::optional<json> answer = parseJson(response.body);
    if (!answer) throw StoreError("Epic response could not be read.");
    keepRefreshToken(Storefront::Epic, textMember(*answer, "refresh_token"));
    return std::move(*answer);
}

std::string gogToken(const FormFields& fields) {
    return gogTokens(fields).access;
}

// The first form that fits decides: a JSON object, then text naming the field, then a bare code.
// An object without the field gives "" and is not searched as text. A code of digits alone, such
// as 123, parses as a number and still reaches the last rule.
std::string epicCodeFromText(const std::string& text) {
    if (const std::optional<json> parsed = parseJson(text); parsed && parsed->is_object()) {
        return textMember(*parsed, "authorizationCode");
    }
    if (const size_t word = text.find("authorizationCode"); word != std::string::npos) {
        const size_t colon = text.find(':', word);
        // Searching from the colon skips the quote that closes the field name itself.
        const size_t open = text.find('"', colon == std::string::npos ? 0 : colon);
        if (open == std::string::npos) return {};
        const size_t close = text.find('"', open + 1);
        if (close == std::string::npos) return {};
        return text.substr(open + 1, close - open - 1);
    }
    for (const char c : text) {
        if (!isAsciiAlphanumeric(c)) return {};
    }
    return text;
}

std::string gogCodeFromText(const std::string& text) {
    if (text.find("://") != std::string::npos) {
        const size_t query = text.find('?');
        if (query == std::string::npos) return {};
        for (const std::string& part : split(text.substr(query + 1), '&', /*keepEmpty=*/true)) {
            const size_t equals = part.find('=');
            // The whole name must match, so "codes=1" is passed over. A part without "=" is
            // compared whole, since substr up to npos takes everything.
            if (part.substr(0, equals) != "code") continue;
            return equals == std::string::npos ? std::string() : percentDecode(part.substr(equals + 1), /*plusIsSpace=*/true);
        }
        return {};
    }
    for (const char c : text) {
        if (!isAsciiAlphanumeric(c) && c != '-' && c != '_') return {};
    }
    return text;
}

// On success why is left untouched.
bool exchangeCode(Storefront store, const std::string& text, std::string& why) {
    const auto refuse = [&why](std::string message) {
        why = std::move(message);
        return false;
    };
    const std::string pasted = trim(text);
    try {
        if (store == Storefront::Epic) {
            // Called only for its throw: a keyring failure is reported before the text is judged.
            // epicToken reads the client again.
            clientOf(store);
            const std::string code = epicCodeFromText(pasted);
            if (code.empty()) return refuse(kNotACode);
            const json answer = epicToken({{"grant_type", "authorization_code"}, {"code", code}, {"token_type", "eg1"}});
            // Without a refresh token nothing is signed in: never report that as done.
            if (textMember(answer, "refresh_token").empty()) return refuse("Epic response could not be read.");
            setAccountName(Storefront::Epic, textMember(answer, "displayName"));
            return true;
        }
        if (store == Storefront::GOG) clientOf(store);
        const std::string code = gogCodeFromText(pasted);
        if (code.empty()) return refuse(kNotACode);
        if (store != Storefront::GOG) return true;
        // OAuth ties a code to the redirect address it was issued for, so this one must match the
        // sign-in page's.
        const GogTokens tokens = gogTokens({{"grant_type", "authorization_code"},
                                            {"code", code},
                                            {"redirect_uri", gogEmbedBase() + "/on_login_success?origin=client"}});
        // gogTokens accepts an answer without a refresh token, which is enough for a later fetch
        // but not for a sign-in.
        if (tokens.refresh.empty()) return refuse("GOG response could not be read.");
        setAccountName(Storefront::GOG, gogUserName(tokens.access));
        return true;
    } catch (const StoreError& error) {
        return refuse(error.message());
    }
}

}  // namespace qn::storefronts
