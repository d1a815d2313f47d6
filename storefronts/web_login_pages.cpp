/*
 * Builds the addresses that start the Epic and GOG sign-ins and extracts the authorization code
 * from what the browser ends on. The address functions take their bases from endpoint() at each
 * call and keep nothing, so the page opened and the text used to recognise its end agree as long
 * as the endpoints stay the same. The two code readers are pure functions that answer "" when
 * there is no code.
 */
#include "storefronts/web_login_pages.h"

#include <nlohmann/json.hpp>

#include "foundation/encoding.h"
#include "foundation/endpoints.h"
#include "storefronts/accounts.h"
#include "storefronts/store_requests.h"

namespace qn::storefronts {
namespace {

std::string epicAccountBase() {
    return endpoint("epic_account", "https://www.epicgames.com");
}

// "https://host:port/path" without its scheme.
std::string withoutScheme(const std::string& address) {
    const size_t scheme = address.find("://");
    return scheme == std::string::npos ? address : address.substr(scheme + 3);
}

}  // namespace

std::string epicLoginUrl() {
    // The client id is encoded here and again with the whole redirect below, so a space becomes
    // "%20" and then "%2520"; the login page's decoding must leave the inner query intact.
    const std::string redirect = epicAccountBase() + "/id/api/redirect?clientId=" +
                                 urlEncode(oauthClientId(Storefront::Epic)) + "&responseType=code";
    return epicAccountBase() + "/id/login?redirectUrl=" + urlEncode(redirect);
}

std::string gogLoginUrl() {
    return endpoint("gog_auth", "https://auth.gog.com") + "/auth?client_id=" +
           urlEncode(oauthClientId(Storefront::GOG)) + "&redirect_uri=" +
           urlEncode(gogEmbedBase() + "/on_login_success?origin=client") + "&response_type=code&layout=client2";
}

std::string gogSuccessPrefix() {
    return gogEmbedBase() + "/on_login_success";
}

std::string epicRedirectMarker() {
    return withoutScheme(epicAccountBase()) + "/id/api/redirect";
}

std::string gogEmbedBase() {
    return endpoint("gog_embed", "https://embed.gog.com");
}

std::string gogEmbedHost() {
    return withoutScheme(gogEmbedBase());
}

std::string gogCodeFromAddress(const std::string& address) {
    const size_t start = address.find("code=");
    if (start == std::string::npos) return {};
    // Skips the five characters of "code=". When nothing follows, this equals the address's
    // length, which substr accepts and answers with "".
    const size_t from = start + 5;
    const size_t end = address.find('&', from);
    return address.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::string epicCodeFromPageText(const std::string& text) {
    const std::optional<nlohmann::json> outer = parseJson(text);
    if (!outer) return {};
    // Unwraps one level of quoting; an object passes through dump() and comes back unchanged.
    const std::optional<nlohmann::json> page = parseJson(outer->is_string() ? outer->get<std::string>() : outer->dump());
    if (!page || !page->is_object()) return {};
    const auto code = page->find("authorizationCode");
    return code != page->end() && code->is_string() ? code->get<std::string>() : std::string();
}

}  // namespace qn::storefronts
