// The sign-in page addresses and the rules that read the authorization code at their end.
#include "storefronts/web_login_pages.h"

#include <gtest/gtest.h>

#include "foundation/settings.h"
#include "storefronts/accounts.h"
#include "testing/scoped_environment.h"

namespace qn::storefronts {
namespace {

TEST(WebLoginPages, AddressesCarryTheClientIdAndTheRedirect) {
    // The built-in clients, while the user saved none.
    setOauthClientId(Storefront::Epic, "");
    setOauthClientId(Storefront::GOG, "");
    // The redirect is one query value, so its own ":", "/", "?", "=" and "&" must appear
    // percent-encoded; a bare "&" would cut responseType off into the login page's query.
    EXPECT_EQ(epicLoginUrl(),
              "https://www.epicgames.com/id/login?redirectUrl=https%3A%2F%2Fwww.epicgames.com%2Fid%2Fapi%2Fredirect"
              "%3FclientId%3D34a02cf8f4414e29b15921876da36f9a%26responseType%3Dcode");
    EXPECT_EQ(gogLoginUrl(),
              "https://auth.gog.com/auth?client_id=46899977096215655&redirect_uri=https%3A%2F%2Fembed.gog.com"
              "%2Fon_login_success%3Forigin%3Dclient&response_type=code&layout=client2");

    // Ids with characters that need encoding show how often each address encodes them: Epic's sits
    // inside an encoded redirect, so its space ends as "%2520", while GOG's is a direct parameter,
    // so "&" becomes "%26" once.
    setOauthClientId(Storefront::Epic, "epic id");
    setOauthClientId(Storefront::GOG, "4&5");
    EXPECT_EQ(epicLoginUrl(),
              "https://www.epicgames.com/id/login?redirectUrl=https%3A%2F%2Fwww.epicgames.com%2Fid%2Fapi%2Fredirect"
              "%3FclientId%3Depic%2520id%26responseType%3Dcode");
    EXPECT_EQ(gogLoginUrl(),
              "https://auth.gog.com/auth?client_id=4%265&redirect_uri=https%3A%2F%2Fembed.gog.com%2Fon_login_success"
              "%3Forigin%3Dclient&response_type=code&layout=client2");
    EXPECT_EQ(gogSuccessPrefix(), "https://embed.gog.com/on_login_success");
    EXPECT_EQ(epicRedirectMarker(), "www.epicgames.com/id/api/redirect");
    EXPECT_EQ(gogEmbedHost(), "embed.gog.com");

    // Both endpoints change after the addresses were already built once, so the checks below fail
    // if a base is remembered between calls.
    test::ScopedEnvironment embed("QUARN_ENDPOINT_GOG_EMBED", "http://127.0.0.1:4000");
    test::ScopedEnvironment account("QUARN_ENDPOINT_EPIC_ACCOUNT", "http://127.0.0.1:4001");
    EXPECT_EQ(gogSuccessPrefix(), "http://127.0.0.1:4000/on_login_success");
    // Only the scheme is removed; the port stays, or the marker would not match an address on a
    // local server.
    EXPECT_EQ(epicRedirectMarker(), "127.0.0.1:4001/id/api/redirect");
    EXPECT_EQ(gogEmbedHost(), "127.0.0.1:4000");
    // The ids are saved settings that outlast this test's scope, so they go back to the built-in
    // clients for whatever runs next.
    setOauthClientId(Storefront::Epic, "");
    setOauthClientId(Storefront::GOG, "");
}

TEST(WebLoginPages, GogCodeIsTheTextAfterCodeUpToTheNextParameter) {
    struct Case {
        const char* address;
        const char* code;
    };
    // "AB%2FC" must come back still encoded, and an empty code looks the same as a missing one:
    // both give "".
    const Case cases[] = {
        {"https://embed.gog.com/on_login_success?origin=client&code=AB&x=1", "AB"},
        {"https://embed.gog.com/on_login_success?origin=client&code=AB%2FC", "AB%2FC"},
        {"https://embed.gog.com/on_login_success?origin=client&code=", ""},
        {"https://embed.gog.com/on_login_success?origin=client", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(gogCodeFromAddress(c.address), c.code) << c.address;
}

TEST(WebLoginPages, EpicCodeOnlyFromAnObjectWithAStringCode) {
    struct Case {
        const char* text;
        const char* code;
    };
    // A number or null under the right key is refused and not converted, an array holding the
    // key's name is no object, and the last two texts are not JSON at all.
    const Case cases[] = {
        {R"({"redirectUrl":"https://x","authorizationCode":"c0de","sid":null})", "c0de"},
        {R"("{\"authorizationCode\":\"inner\"}")", "inner"},  // the page text as a JSON string
        {R"({"authorizationCode":1234})", ""},
        {R"({"authorizationCode":null})", ""},
        {R"(["authorizationCode"])", ""},
        {"authorizationCode: c0de", ""},
        {"", ""},
    };
    // The page text is printed on failure, as the cases have no names.
    for (const Case& c : cases) EXPECT_EQ(epicCodeFromPageText(c.text), c.code) << c.text;
}

}  // namespace
}  // namespace qn::storefronts
