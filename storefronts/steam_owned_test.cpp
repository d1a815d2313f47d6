// Steam's owned games through the access token (renewed when near its end) or the user's own key,
// against a loopback fake of the Steam Web API; tokens live in the session's real keyring.
#include "storefronts/steam_owned.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "storefronts/accounts.h"
#include "storefronts/steam_scan.h"
#include "storefronts/test_support/fake_store_server.h"
#include "storefronts/test_support/store_accounts.h"

namespace qn::storefronts {
namespace {

using json = nlohmann::json;

const std::string kSteamId = "76561197960287930";
// Stands in for the current time in every steamOwned call here, so token lifetimes are exact
// offsets from it and do not depend on the machine's clock.
constexpr double kNow = 1'800'000'000;
const char* const kOwnedPath = "/IPlayerService/GetOwnedGames/v1/";
const char* const kRenewPath = "/IAuthenticationService/GenerateAccessTokenForApp/v1/";

// The tag makes two tokens with the same end differ as texts, so a test can tell which one was
// sent or stored.
std::string tokenExpiringAt(double exp, const std::string& tag = "") {
    return test::unsignedJwt(json{{"sub", kSteamId}, {"exp", exp}, {"tag", tag}}.dump());
}

// Of these four entries two survive: 570 has no name and "x1" is not a number, which leaves
// "440,620" as the expected outcome.
const std::string kGames =
    R"({"response":{"game_count":3,"games":[{"appid":440,"name":"Team Fortress 2"},{"appid":"570"},)"
    R"({"appid":"x1","name":"Not an app id"},{"appid":620,"name":"Portal 2"}]}})";

// Runs steamOwned against a fake Steam Web API with an account id already set and a default games
// list in place. Tests store tokens or a key, call outcome, and then read from the recorded
// requests which credential was used and whether a renewal took place. The record grows over the
// whole test, so checks look at the last entry or at a difference between two counts.
class SteamOwned : public test::StoreAccountsTest {
protected:
    void SetUp() override {
        test::StoreAccountsTest::SetUp();
        setSteamId(kSteamId);
        steam.reply("GET", kOwnedPath, 200, kGames);
    }

    // The credential each owned-games request carried, as "access_token=..." or "key=...".
    std::vector<std::string> ownedCredentials() {
        std::vector<std::string> credentials;
        for (const test::SeenRequest& request : steam.seen()) {
            if (request.path != kOwnedPath) continue;
            for (const char* name : {"access_token", "key"}) {
                // The parentheses join "=" to the std::string first; name and "=" are both plain
                // character pointers and could not be added to each other.
                if (request.params.count(name)) credentials.push_back(name + ("=" + request.params.find(name)->second));
            }
        }
        return credentials;
    }
    size_t renewals() {
        size_t count = 0;
        // The comparison adds 1 for a renewal and 0 for any other request.
        for (const test::SeenRequest& request : steam.seen()) count += request.path == kRenewPath;
        return count;
    }
    // What steamOwned gave: the ids, or the error's message.
    std::string outcome() {
        try {
            std::string ids;
            for (const StoreGame& game : steamOwned([] { return kNow; })) ids += (ids.empty() ? "" : ",") + game.id;
            return ids;
        } catch (const StoreError& error) {
            return error.message();
        }
    }

    // endpoint is initialised from steam, so steam must be declared first. Destruction runs in
    // reverse, so endpoint goes before the server it points to.
    test::FakeStoreServer steam;
    test::ScopedEnvironment endpoint = steam.serve("steam_api");
};

TEST_F(SteamOwned, GamesOfTheAnswer) {
    std::string why;
    ASSERT_TRUE(setSteamApiKey("key", why)) << why;
    const std::vector<StoreGame> games = steamOwned([] { return kNow; });
    ASSERT_EQ(games.size(), 2u) << "no name, or an app id that is not a number: skipped";
    // Sets just the fields the reader fills; the others keep their defaults for the comparison.
    StoreGame expected;
    expected.store = Storefront::Steam;
    expected.id = "440";
    expected.title = "Team Fortress 2";
    expected.coverUrl = steamCoverUrl("440");
    EXPECT_EQ(games[0], expected);
    EXPECT_EQ(games[1].id, "620");
    const test::SeenRequest request = steam.seen().back();
    EXPECT_EQ(request.params.find("steamid")->second, kSteamId);
    for (const char* flag : {"include_appinfo", "include_played_free_games", "include_free_sub"}) {
        EXPECT_EQ(request.params.find(flag)->second, "1") << flag;
    }
    EXPECT_EQ(request.params.find("format")->second, "json");
}

TEST_F(SteamOwned, AccessTokenIsUsedUntilFiveMinutesBeforeItsEnd) {
    std::string why;
    // The refresh token has a day left, so a renewal is never stopped by its expiry.
    ASSERT_TRUE(setRefreshToken(Storefront::Steam, tokenExpiringAt(kNow + 86400, "refresh"), why)) << why;
    const std::string renewed = tokenExpiringAt(kNow + 3600, "renewed");
    const std::string rotated = tokenExpiringAt(kNow + 86400 * 200, "rotated");
    steam.reply("POST", kRenewPath, 200,
                json{{"response", {{"access_token", renewed}, {"refresh_token", rotated}}}}.dump());
    struct Case {
        const char* name;
        std::string stored;
        bool renewed;
    };
    // The first two rows sit on either side of the 300-second margin: 301 is more than 300 and
    // needs no renewal, while 299 does. The opaque text has no payload to read an end from, so it
    // is renewed like a missing token.
    const Case cases[] = {
        {"301 s left", tokenExpiringAt(kNow + 301), false},
        {"299 s left", tokenExpiringAt(kNow + 299), true},
        {"not a token", "opaque-access-token", true},
        {"none stored", "", true},
    };
    for (const Case& c : cases) {
        // Replaces the access token that the row before may have renewed, so each row starts from
        // its own.
        ASSERT_TRUE(writeSecret("steam.accessToken", c.stored, why)) << why;
        // Renewals add up across the rows, so each row is judged by the increase.
        const size_t before = renewals();
        EXPECT_EQ(outcome(), "440,620") << c.name;
        EXPECT_EQ(renewals() - before, c.renewed ? 1u : 0u) << c.name;
        const std::string used = c.renewed ? renewed : c.stored;
        EXPECT_EQ(ownedCredentials().back(), "access_token=" + used) << c.name;
        if (c.renewed) {
            EXPECT_EQ(readSecret("steam.accessToken"), renewed) << c.name;
            EXPECT_EQ(refreshToken(Storefront::Steam), rotated) << "the rotated token replaces the old one at once";
        }
    }
    // Takes the first renewal, from the 299-second row. It is the one that carried the original
    // refresh token; later renewals send the rotated token that replaced it.
    const test::SeenRequest renewal = [&] {
        for (const test::SeenRequest& r : steam.seen()) {
            if (r.path == kRenewPath) return r;
        }
        // Gives an empty request when there was no renewal, so the comparison below fails with a
        // readable difference.
        return test::SeenRequest{};
    }();
    EXPECT_EQ(renewal.body, "refresh_token=" + tokenExpiringAt(kNow + 86400, "refresh") + "&steamid=" + kSteamId +
                                "&renewal_type=1");
}

TEST_F(SteamOwned, KeyAloneOrAsFallback) {
    std::string why;
    ASSERT_TRUE(setSteamApiKey("AB CD+1", why)) << why;
    EXPECT_EQ(outcome(), "440,620");
    // The parameter is recorded decoded. An unescaped "+" would have arrived as a space, so the
    // exact key shows that it was encoded.
    EXPECT_EQ(ownedCredentials(), (std::vector<std::string>{"key=AB CD+1"}));
    EXPECT_EQ(renewals(), 0u);

    // The token is refused; the key still works, and that is all the import sees.
    ASSERT_TRUE(setRefreshToken(Storefront::Steam, tokenExpiringAt(kNow + 86400), why)) << why;
    // With an hour left this token is sent without a renewal, so the refusal comes from the
    // owned-games request itself.
    ASSERT_TRUE(writeSecret("steam.accessToken", tokenExpiringAt(kNow + 3600, "good"), why)) << why;
    steam.route("GET", kOwnedPath, [](const httplib::Request& request, httplib::Response& response) {
        // Refuses whatever request carries the token and accepts the rest, so one steamOwned call
        // meets both answers.
        response.status = request.has_param("access_token") ? 401 : 200;
        response.set_content(kGames, "application/json");
    });
    EXPECT_EQ(outcome(), "440,620");
    const std::vector<std::string> credentials = ownedCredentials();
    // One request came from the key alone, then two from the second call: the token that was
    // refused and the key that replaced it.
    ASSERT_EQ(credentials.size(), 3u);
    EXPECT_EQ(credentials[1], "access_token=" + tokenExpiringAt(kNow + 3600, "good"));
    EXPECT_EQ(credentials[2], "key=AB CD+1");
}

TEST_F(SteamOwned, SignInProblems) {
    std::string why;
    // An empty refresh or renewEresult stands for no token and no result header. The last two rows
    // repeat earlier failures with a key stored, and there the games are listed and the sign-in
    // error is not shown.
    struct Case {
        const char* name;
        std::string refresh;
        int renewStatus;
        std::string renewEresult, renewBody;
        bool apiKey;
        std::string outcome;
    };
    const std::string valid = tokenExpiringAt(kNow + 86400);
    const std::string fine = R"({"response":{"access_token":"new-access"}})";
    const Case cases[] = {
        {"no refresh token, no key", "", 200, "", fine, false, "Not signed in."},
        {"expired refresh token", tokenExpiringAt(kNow - 1), 200, "", fine, false,
         "Steam sign-in expired. Sign in again."},
        {"renewal refused: sign in again", valid, 200, "15", fine, false, "Steam needs you to sign in again."},
        {"renewal refused otherwise", valid, 200, "84", fine, false,
         "Too many sign-in attempts. Wait a few minutes and try again."},
        {"renewal without a token", valid, 200, "", R"({"response":{}})", false, "Steam response could not be read."},
        {"renewal server error", valid, 502, "", fine, false, "Steam HTTP 502"},
        {"renewal refused, key stored", valid, 200, "15", fine, true, "440,620"},
        {"expired refresh token, key stored", tokenExpiringAt(kNow - 1), 200, "", fine, true, "440,620"},
    };
    for (const Case& c : cases) {
        // Removes what the last row stored, above all an access token a successful step could
        // reuse. The Steam id goes too, so it has to be set again before the row runs.
        clearAccounts();
        setSteamId(kSteamId);
        ASSERT_TRUE(setRefreshToken(Storefront::Steam, c.refresh, why)) << why;
        ASSERT_TRUE(setSteamApiKey(c.apiKey ? "key" : "", why)) << why;
        // The row is captured by copy because the handler stays in the fixture's server, which
        // outlives this test's local table.
        steam.route("POST", kRenewPath, [c](const httplib::Request&, httplib::Response& response) {
            response.status = c.renewStatus;
            if (!c.renewEresult.empty()) response.set_header("X-eresult", c.renewEresult);
            response.set_content(c.renewBody, "application/json");
        });
        EXPECT_EQ(outcome(), c.outcome) << c.name;
    }
    // An expired refresh token is not even sent.
    for (const test::SeenRequest& request : steam.seen()) {
        if (request.path == kRenewPath) {
            // Searches for the token text itself, since other rows do send renewals with a valid
            // refresh token.
            EXPECT_EQ(request.body.find(tokenExpiringAt(kNow - 1)), std::string::npos);
        }
    }
    clearAccounts();
    ASSERT_TRUE(setSteamApiKey("key", why)) << why;
    // The id is checked before the key, as the owned-games request cannot be built without it; a
    // key alone is not enough.
    EXPECT_EQ(outcome(), "Not signed in.") << "no Steam id";
}

// Feeds parsed answers straight to the reader, so no server or account is needed.
TEST(SteamOwnedGames, ListsOfTheAnswer) {
    const std::string privateText = "Steam did not list this account's games; its game details may be private.";
    struct Case {
        const char* name;
        json answer;
        std::string outcome;
    };
    // An empty list is a success with no games, so its outcome is "". A missing list is an error,
    // which keeps an account that hides its games from looking like an empty one.
    const Case cases[] = {
        {"empty account", json::parse(R"({"response":{"game_count":0,"games":[]}})"), ""},
        {"no games list", json::parse(R"({"response":{}})"), privateText},
        {"no response", json::object(), privateText},
        {"games of another type", json::parse(R"({"response":{"games":{"440":"TF2"}}})"),
         "Steam response could not be read."},
        {"response of another type", json::parse(R"({"response":[1]})"), "Steam response could not be read."},
        {"odd elements skipped", json::parse(R"({"response":{"games":[1,null,{"appid":5,"name":"X"}]}})"), "5"},
    };
    for (const Case& c : cases) {
        std::string outcome;
        try {
            // Ids are joined without a separator, which stays clear because no row yields more
            // than one game.
            for (const StoreGame& game : readSteamOwnedGames(c.answer)) outcome += game.id;
        } catch (const StoreError& error) {
            outcome = error.message();
        }
        EXPECT_EQ(outcome, c.outcome) << c.name;
    }
}

}  // namespace
}  // namespace qn::storefronts
