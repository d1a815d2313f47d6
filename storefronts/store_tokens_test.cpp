// Epic and GOG sign-in: the paste rules, the token requests and the code exchange against a
// loopback fake of the two stores' token services; secrets live in the session's real keyring.
#include "storefronts/store_tokens.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/encoding.h"
#include "foundation/endpoints.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "storefronts/accounts.h"
#include "storefronts/steam_owned.h"
#include "storefronts/steam_sign_in.h"
#include "storefronts/test_support/fake_store_server.h"
#include "storefronts/test_support/store_accounts.h"

namespace qn::storefronts {
namespace {

using json = nlohmann::json;

// The message of a sign-in, "" when the account was stored (a failed one always says why).
std::string exchanged(Storefront store, const std::string& text) {
    std::string why;
    const bool stored = exchangeCode(store, text, why);
    // Ties the two results together on each call: success must leave the message empty and failure
    // must fill it.
    EXPECT_EQ(stored, why.empty()) << text;
    return why;
}

// Repeated here because the original sits in an unnamed namespace of the implementation; a new
// wording has to be changed in both places.
const char* const kNotACode = "That doesn't look like a sign-in code. Paste the code or the whole page text.";

TEST(PastedCodes, EpicRules) {
    struct Case {
        const char* name;
        std::string text;
        std::string code;
    };
    // In the page text case the leading <pre> stops the JSON reading, so the field search takes
    // over: from the colon it finds the opening quote and returns abc-123. The hyphen is fine
    // between quotes, while the same text as a bare code is refused.
    const Case cases[] = {
        {"bare code", "0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
        {"JSON object", R"({"redirectUrl":"x","authorizationCode":"c0de1","sid":null})", "c0de1"},
        {"JSON object without the code", R"({"code":"c0de1"})", ""},
        {"page text around the field", R"(<pre>{"warning":"x", "authorizationCode" : "abc-123", )", "abc-123"},
        {"field without a colon", R"(authorizationCode "q1" rest)", "q1"},
        {"field with empty quotes", R"(x "authorizationCode":"")", ""},
        {"field without quotes after it", "authorizationCode: none", ""},
        {"hyphen in a bare code", "abc-123", ""},
        {"blank inside", "abc 123", ""},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(epicCodeFromText(c.text), c.code) << c.name;
}

TEST(PastedCodes, GogRules) {
    struct Case {
        const char* name;
        std::string text;
        std::string code;
    };
    // In the redirect address the query splits into three parts; the second is named code, and its
    // value ab%2Dc+d decodes to "ab-c d", with %2D as the hyphen and the plus as a blank. The
    // first code wins when there are two, and an unfinished escape such as %4 stays as it is.
    const Case cases[] = {
        {"redirect address", "https://embed.gog.com/on_login_success?origin=client&code=ab%2Dc+d&state=1", "ab-c d"},
        {"code first", "https://x/y?code=Q_1&code=second", "Q_1"},
        {"a name that only starts with code", "https://x/y?codes=1&xcode=2", ""},
        {"no query", "https://embed.gog.com/on_login_success", ""},
        {"empty value", "https://x/y?code=&a=1", ""},
        {"escape at the end", "https://x/y?code=ab%4", "ab%4"},
        {"bare code with - and _", "Ab-9_z", "Ab-9_z"},
        {"bare code with a blank", "Ab 9", ""},
        {"bare code with a slash", "Ab/9", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(gogCodeFromText(c.text), c.code) << c.name;
}

// A pasted text, the token service's answer to it and what the exchange returns.
struct ExchangeCase {
    const char* name;
    std::string text;
    // A text that is refused before any request never meets this answer, so such cases simply
    // carry 200 and {}.
    int status;
    std::string body;
    std::string result;
};

// One fake server plays all the services, told apart by path: Epic's token service, GOG's token
// service and GOG's user data. SetUp gives each a complete, successful answer and saves a client
// for both stores, so a test replaces only the part it is about.
class StoreTokens : public test::StoreAccountsTest {
protected:
    void SetUp() override {
        test::StoreAccountsTest::SetUp();
        configureClient(Storefront::Epic, "epic-client", "epic-secret");
        configureClient(Storefront::GOG, "46899977096215655", "gog-secret");
        web.reply("POST", "/account/api/oauth/token", 200,
                  R"({"access_token":"epic-access","refresh_token":"epic-refresh","displayName":"Tim"})");
        web.reply("GET", "/token", 200, R"({"access_token":"gog-access","refresh_token":"gog-refresh"})");
        web.reply("GET", "/userData.json", 200, R"({"username":"gogger"})");
    }

    size_t requests(const std::string& path) {
        size_t count = 0;
        for (const test::SeenRequest& request : web.seen()) count += request.path == path;
        return count;
    }

    // Must stay above the three scopes: members are initialised in this order and each scope calls
    // web.serve. They are also destroyed before the server, in reverse order.
    test::FakeStoreServer web;
    test::ScopedEnvironment oauth = web.serve("epic_oauth");
    test::ScopedEnvironment auth = web.serve("gog_auth");
    test::ScopedEnvironment embed = web.serve("gog_embed");
};

// Successful exchanges come first, then failures that must leave the stored token and name as they
// were.
TEST_F(StoreTokens, EpicCodeExchange) {
    // The three literals join into one text: a JSON object with blanks and line ends on both
    // sides.
    EXPECT_EQ(exchanged(Storefront::Epic, "  \n" R"({"authorizationCode":"c0de1"})" "\r\n "), "");
    EXPECT_EQ(refreshToken(Storefront::Epic), "epic-refresh");
    EXPECT_EQ(accountName(Storefront::Epic), "Tim");
    // An Epic exchange sends a single request, so the last one seen is the token request. GOG asks
    // for the user name afterwards, which is why its tests pick requests by position.
    const test::SeenRequest token = web.seen().back();
    // The fields are sent in the order given, so the body can be compared as a whole.
    EXPECT_EQ(token.body, "grant_type=authorization_code&code=c0de1&token_type=eg1");
    EXPECT_EQ(token.headers.find("Authorization")->second, "basic " + base64Encode("epic-client:epic-secret"));
    EXPECT_EQ(token.headers.find("Content-Type")->second, "application/x-www-form-urlencoded");
    std::string why;

    // The basic value follows the settings: a changed client is used at once.
    configureClient(Storefront::Epic, "other-client", "other-secret");
    EXPECT_EQ(exchanged(Storefront::Epic, "c0de2"), "");
    EXPECT_EQ(web.seen().back().headers.find("Authorization")->second,
              "basic " + base64Encode("other-client:other-secret"));

    const ExchangeCase cases[] = {
        {"not a code", "abc-123", 200, "{}", kNotACode},
        {"expired code", "c0de3", 400, "{}", "Epic sign-in expired. Sign in again."},
        {"server error", "c0de3", 503, "{}", "Epic HTTP 503"},
        {"answer not JSON", "c0de3", 200, "<html>", "Epic response could not be read."},
        // Without a refresh token nothing is signed in, so it is not reported as done.
        {"answer without a refresh token", "c0de3", 200, R"({"access_token":"a","displayName":"Eve"})",
         "Epic response could not be read."},
    };
    // No reply in this test carries this value, so a stray write to the keyring would show up in
    // the checks below.
    ASSERT_TRUE(setRefreshToken(Storefront::Epic, "kept", why)) << why;
    // The last case answers with the name Eve but no refresh token. The exchange must refuse
    // before it sets the name, so Tim has to remain.
    setAccountName(Storefront::Epic, "Tim");
    for (const ExchangeCase& c : cases) {
        web.reply("POST", "/account/api/oauth/token", c.status, c.body);
        EXPECT_EQ(exchanged(Storefront::Epic, c.text), c.result) << c.name;
        EXPECT_EQ(refreshToken(Storefront::Epic), "kept") << c.name;
        EXPECT_EQ(accountName(Storefront::Epic), "Tim") << c.name;
    }
}

TEST_F(StoreTokens, GogCodeExchange) {
    // Only the query of the pasted address is read; its host decides nothing about where the
    // requests go.
    EXPECT_EQ(exchanged(Storefront::GOG, "https://embed.gog.com/on_login_success?origin=client&code=Ab-9"), "");
    EXPECT_EQ(refreshToken(Storefront::GOG), "gog-refresh");
    EXPECT_EQ(accountName(Storefront::GOG), "gogger");
    const std::vector<test::SeenRequest> seen = web.seen();
    // The token request must come first, because the user name request carries the access token it
    // returned. The size is asserted before the two are indexed.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].params.find("code")->second, "Ab-9");
    EXPECT_EQ(seen[0].params.find("grant_type")->second, "authorization_code");
    // The redirect address is built from the GOG embed endpoint, which the fixture points at the
    // fake, hence the fake's base address here.
    EXPECT_EQ(seen[0].params.find("redirect_uri")->second, web.baseUrl() + "/on_login_success?origin=client");
    EXPECT_EQ(seen[1].headers.find("Authorization")->second, "Bearer gog-access");
    std::string why;

    // The name is best effort: without it the sign-in still holds, with no name shown.
    web.reply("GET", "/userData.json", 500, "{}");
    EXPECT_EQ(exchanged(Storefront::GOG, "Ab-10"), "");
    // The 500 becomes a StoreError that gogUserName turns into "", and that empty name replaces
    // the "gogger" stored by the first exchange.
    EXPECT_EQ(accountName(Storefront::GOG), "");

    // The blank text trims to nothing and is refused as no code. The last two cases share a
    // message but stop at different points: without an access token gogTokens throws before it
    // stores "r", and without a refresh token it succeeds and exchangeCode refuses.
    const ExchangeCase cases[] = {
        {"not a code", "Ab 9", 200, "{}", kNotACode},
        {"empty", " \n", 200, "{}", kNotACode},
        {"expired", "Ab-9", 401, "{}", "GOG sign-in expired. Sign in again."},
        {"no access token", "Ab-9", 200, R"({"refresh_token":"r"})", "GOG response could not be read."},
        {"no refresh token", "Ab-9", 200, R"({"access_token":"a"})", "GOG response could not be read."},
    };
    ASSERT_TRUE(setRefreshToken(Storefront::GOG, "kept", why)) << why;
    for (const ExchangeCase& c : cases) {
        web.reply("GET", "/token", c.status, c.body);
        EXPECT_EQ(exchanged(Storefront::GOG, c.text), c.result) << c.name;
        EXPECT_EQ(refreshToken(Storefront::GOG), "kept") << c.name;
    }
}

// Calls the token functions directly, as a later fetch does, and checks that each new refresh
// token takes the place of the old one in the keyring.
TEST_F(StoreTokens, RefreshTokensRotate) {
    std::string why;
    ASSERT_TRUE(setRefreshToken(Storefront::Epic, "epic-old", why)) << why;
    web.reply("POST", "/account/api/oauth/token", 200, R"({"access_token":"a","refresh_token":"epic-new"})");
    EXPECT_EQ(textMember(epicToken({{"grant_type", "refresh_token"}, {"refresh_token", "epic-old"}}), "access_token"),
              "a");
    EXPECT_EQ(refreshToken(Storefront::Epic), "epic-new");
    web.reply("POST", "/account/api/oauth/token", 200, R"({"access_token":"b"})");
    // Only the answer matters here, so the request names no refresh token. The returned JSON is
    // not needed either.
    epicToken({{"grant_type", "refresh_token"}});
    EXPECT_EQ(refreshToken(Storefront::Epic), "epic-new") << "an answer without one keeps the stored token";

    ASSERT_TRUE(setRefreshToken(Storefront::GOG, "gog-old", why)) << why;
    web.reply("GET", "/token", 200, R"({"access_token":"g","refresh_token":"gog-new"})");
    EXPECT_EQ(gogToken({{"grant_type", "refresh_token"}, {"refresh_token", "gog-old"}}), "g");
    EXPECT_EQ(refreshToken(Storefront::GOG), "gog-new");

    std::string file;
    // Asserted, because a file that could not be read would leave the text empty and let each
    // search below pass.
    ASSERT_TRUE(readFile(Settings::instance().filePath(), file));
    // Covers rotated tokens of both stores and the client secrets that SetUp saved; none of them
    // may appear in the settings file.
    for (const char* secret : {"epic-new", "epic-old", "gog-new", "epic-secret", "gog-secret"}) {
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
    }
}

// Without a client of the user's own, the requests carry the stores' public launcher clients.
TEST_F(StoreTokens, TheBuiltInClientsSignInUntilTheUserSavesOne) {
    // Clears the clients that SetUp saved, which would otherwise take the place of the built-in
    // ones.
    for (Storefront store : {Storefront::Epic, Storefront::GOG}) configureClient(store, "", "");
    EXPECT_EQ(exchanged(Storefront::Epic, "c0de1"), "");
    EXPECT_EQ(web.seen().back().headers.find("Authorization")->second,
              "basic " + base64Encode("34a02cf8f4414e29b15921876da36f9a:daafbccc737745039dffe53d94fc76cf"));
    EXPECT_EQ(exchanged(Storefront::GOG, "Ab-9"), "");
    // The user name request comes last in a GOG sign-in, so the token request is the one before
    // it.
    const test::SeenRequest token = web.seen()[web.seen().size() - 2];
    EXPECT_EQ(token.path, "/token");
    EXPECT_EQ(token.params.find("client_id")->second, "46899977096215655");
    // The secret is the telling check: SetUp saves the same client id as the built-in one, so the
    // id alone could not show which client was used.
    EXPECT_EQ(token.params.find("client_secret")->second,
              "9d85c43b1482497dbbce61f6e4aa173a433796eeae2ca8c5f6129f2dc4de46d9");
    EXPECT_EQ(token.params.find("redirect_uri")->second, web.baseUrl() + "/on_login_success?origin=client");

    // A saved secret wins on its own; the id stays the built-in one.
    configureClient(Storefront::GOG, "", "own-secret");
    // A direct token call sends no user name request, so the last request seen is the one to
    // inspect.
    gogToken({{"grant_type", "refresh_token"}, {"refresh_token", "r"}});
    EXPECT_EQ(web.seen().back().params.find("client_id")->second, "46899977096215655");
    EXPECT_EQ(web.seen().back().params.find("client_secret")->second, "own-secret");
}

// Failed requests are logged; what they carried in their addresses and bodies is not.
TEST_F(StoreTokens, NoSecretReachesTheLogOrTheSettings) {
    // A server that drops each connection makes the requests fail, which is when their addresses
    // could end up in the log.
    test::HangUpServer silent;
    // Held by pointer so the vector can grow without moving the scopes themselves. They last until
    // the end of the test and lead the endpoints away from the fixture's fake.
    std::vector<std::unique_ptr<test::ScopedEnvironment>> endpoints;
    for (const char* name : {"steam_api", "epic_oauth", "gog_auth", "gog_embed"}) {
        endpoints.push_back(std::make_unique<test::ScopedEnvironment>(endpointVariable(name), silent.url("")));
    }
    configureClient(Storefront::GOG, "46899977096215655", "Gog-Client-Secret-5");
    // Any message will do, as the point is that a request carrying these values failed. The odd
    // spellings make a match in the log or settings unmistakable.
    EXPECT_NE(exchanged(Storefront::GOG, "https://embed.gog.com/on_login_success?code=Gog-Code-3"), "");
    // Epic still has the client from SetUp at this point, which is why "epic-secret" is in the
    // list below.
    EXPECT_NE(exchanged(Storefront::Epic, "EpicCode77"), "");
    // The built-in clients as well.
    configureClient(Storefront::GOG, "", "");
    configureClient(Storefront::Epic, "", "");
    EXPECT_NE(exchanged(Storefront::GOG, "Gog-Code-4"), "");
    EXPECT_NE(exchanged(Storefront::Epic, "EpicCode78"), "");
    EXPECT_EQ(signInToSteam("player", "Pass-Word-9").state, SteamSignInState::Failed);
    // StoreError does not derive from std::exception, so the expected type has to be named
    // exactly.
    EXPECT_THROW(getSteamOwnedGames("76561197960287930", "access_token", "Access-Token-7"), StoreError);
    EXPECT_THROW(getSteamOwnedGames("76561197960287930", "key", "Api-Key-8"), StoreError);

    std::string logText, settingsText;
    ASSERT_TRUE(readFile(logFilePath(), logText));
    // Shows that the log really holds the failed requests; with an empty log the searches below
    // would prove nothing.
    EXPECT_NE(logText.find("/token"), std::string::npos) << "the failures were logged";
    ASSERT_TRUE(readFile(Settings::instance().filePath(), settingsText));
    // The list spans saved and built-in client secrets, sign-in codes, the Steam password, and the
    // Steam access token and key. A new kind of secret sent by these clients belongs here too,
    // with a failing request above that carries it.
    for (const char* secret :
         {"Gog-Client-Secret-5", "Gog-Code-3", "EpicCode77", "epic-secret", "Pass-Word-9", "Access-Token-7", "Api-Key-8",
          "9d85c43b1482497dbbce61f6e4aa173a433796eeae2ca8c5f6129f2dc4de46d9", "daafbccc737745039dffe53d94fc76cf",
          "Gog-Code-4", "EpicCode78"}) {
        EXPECT_EQ(logText.find(secret), std::string::npos) << secret;
        EXPECT_EQ(settingsText.find(secret), std::string::npos) << secret;
    }
}

}  // namespace
}  // namespace qn::storefronts
