/*
 * Drives the SteamGridDB calls over HTTP against a loopback fake, checking both what they return
 * and which requests they send. A test scripts replies by decoded path, calls the client with a
 * Reach, then reads the flags, the quota record and the recorded requests. Each test starts signed
 * in, with no pause and the clock standing at kStartTime. A new script for a path replaces the old
 * one, but recorded requests pile up until forgetRequests, so counts cover all calls since then.
 */
#include "covers/steamgriddb_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "covers/test_support/cover_test_fixture.h"

namespace qn::covers {
namespace {

using test::jsonReply;
using test::RecordedRequest;

// Compared as text with the whole target, so a change in the order of the parameters fails too.
// Tests append the limit, which is the count wanted plus two.
const std::string kGridQuery = "?dimensions=600x900,342x482,660x930&types=static&nsfw=false&humor=false&limit=";

class SteamGridDbClient : public test::CoverServiceTest {
protected:
    // The base fixture signs out of all services, so it has to run before the key is stored.
    void SetUp() override {
        CoverServiceTest::SetUp();
        signInSteamGridDb();
    }

    // Targets in the order they arrived, still percent-encoded and with their query, unlike the
    // decoded paths the scripts use.
    std::vector<std::string> targets() {
        std::vector<std::string> list;
        for (const RecordedRequest& request : steamGridDb.requests()) list.push_back(request.target);
        return list;
    }
};

TEST_F(SteamGridDbClient, TheKeyTravelsAsABearerToken) {
    steamGridDb.reply("/api/v2/search/autocomplete/Zelda: A Link", jsonReply(test::steamGridDbSearchAnswer(2)));
    Reach reach;
    const std::vector<SteamGridDbGame> games = steamGridDbSearch("Zelda: A Link", reach);
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].id, 5001);
    EXPECT_FALSE(reach.refused);
    const std::vector<RecordedRequest> sent = steamGridDb.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    // The spaces are escaped and the colon is not, while the script above is found under the
    // decoded path.
    EXPECT_EQ(sent[0].target, "/api/v2/search/autocomplete/Zelda:%20A%20Link");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer sgdb-k3y");
    EXPECT_EQ(sent[0].header("Accept"), "application/json");
    // The key belongs in the keyring, so its text must not turn up in the settings file.
    EXPECT_EQ(settingsFileText().find("sgdb-k3y"), std::string::npos);
}

TEST_F(SteamGridDbClient, StatusesOfTheAuthorisedRequest) {
    struct Case {
        test::Reply reply;
        // The JSON the call should return. No value stands for a failure, which differs from "[]",
        // an answer that holds nothing.
        std::optional<const char*> data;
        bool rejected;
    };
    // Only 401 and 403 count as a refused key. A bare "[]" parses but is not the object expected,
    // so it is a failure, and data beside "success":false is dropped for an empty list.
    const Case cases[] = {
        {jsonReply(R"({"success":false,"errors":["Invalid key"]})", 401), std::nullopt, true},
        {jsonReply("", 403), std::nullopt, true},
        {jsonReply(R"({"success":false,"errors":["Game not found"]})", 404), "[]", false},
        {jsonReply("", 500), std::nullopt, false},
        {jsonReply("not json"), std::nullopt, false},
        {jsonReply("[]"), std::nullopt, false},
        {jsonReply(R"({"success":false,"data":[{"id":1}]})"), "[]", false},
        {jsonReply(R"({"success":true,"data":[{"id":1}]})"), R"([{"id":1}])", false},
    };
    for (const Case& c : cases) {
        steamGridDb.reply("/api/v2/grids/game/1", c.reply);
        Reach reach;
        const std::optional<nlohmann::json> data = steamGridDbGet("/grids/game/1", reach);
        SCOPED_TRACE(c.reply.status);
        // The last four cases share one status, so the trace cannot tell them apart and the body
        // is printed as well.
        ASSERT_EQ(data.has_value(), c.data.has_value()) << c.reply.body;
        if (data) {
            EXPECT_EQ(*data, nlohmann::json::parse(*c.data));
        }
        EXPECT_EQ(reach.refused, c.rejected);
    }
    EXPECT_TRUE(isAvailable(Provider::SteamGridDB)) << "a refused key pauses nothing";

    // The fake refuses another key as the service does.
    std::string why;
    // Changes only the stored key, not the one the fake expects. The script left by the last case
    // would succeed, so the refusal can come only from the fake's guard.
    ASSERT_TRUE(metadata::setSteamGridDbApiKey("someone else's", why)) << why;
    Reach reach;
    EXPECT_FALSE(steamGridDbGet("/grids/game/1", reach));
    EXPECT_TRUE(reach.refused);
}

TEST_F(SteamGridDbClient, RateLimitAnswersPauseForTheTimeAsked) {
    struct Case {
        std::optional<std::string> retryAfter;
        double pause;
    };
    // A wait of 2 seconds is raised to 5, 120 is kept, and a missing or unreadable header gives
    // 60.
    const Case cases[] = {{"2", 5}, {"120", 120}, {std::nullopt, 60}, {"soon", 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retryAfter.value_or("none"));
        // The clock stands still, so the pause of the case before would not run out and this
        // case's request would not be sent.
        clearQuotaStatus(Provider::SteamGridDB);
        test::Reply reply = jsonReply("", 429);
        if (c.retryAfter) reply.headers.push_back({"Retry-After", *c.retryAfter});
        steamGridDb.reply("/api/v2/grids/game/1", reply);
        Reach reach;
        EXPECT_TRUE(steamGridDbGrids("/grids/game/1", 3, reach).empty());
        EXPECT_FALSE(reach.refused);
        const QuotaStatus quota = quotaStatus(Provider::SteamGridDB);
        EXPECT_EQ(quota.blockedUntil, kStartTime + c.pause);
        EXPECT_EQ(quota.reason, "rate limit");
    }
    // The last case's pause of 60 seconds still holds; only the requests of the loop are dropped,
    // so the list shows what the search sends.
    steamGridDb.forgetRequests();
    Reach reach;
    EXPECT_TRUE(steamGridDbSearch("Chrono Trigger", reach).empty());
    EXPECT_TRUE(steamGridDb.requests().empty()) << "nothing is sent while paused";
}

TEST_F(SteamGridDbClient, WithoutAKeyNothingIsSent) {
    signOut();
    Reach reach;
    EXPECT_FALSE(steamGridDbGet("/grids/game/1", reach));
    EXPECT_TRUE(steamGridDbSearch("Chrono Trigger", reach).empty());
    EXPECT_TRUE(steamGridDbGrids("/grids/steam/620", 1, reach).empty());
    EXPECT_FALSE(findSteamGridDbCover("Chrono Trigger", true, reach));
    // One reach serves all the calls above: with no exchange made, none of its flags may be set.
    EXPECT_FALSE(reach.refused || reach.answered || reach.unreachable);
    EXPECT_TRUE(steamGridDb.requests().empty());
}

TEST_F(SteamGridDbClient, GridListsAskForTwoMoreAndKeepTheBest) {
    // Pairs of id and score. The best three are 4 with 9, then 2 and 3, which tie at 7 and keep
    // the answer's order; 5 and 1 drop out.
    steamGridDb.reply("/api/v2/grids/steam/620", jsonReply(test::steamGridDbGridsAnswer({{1, 0}, {2, 7}, {3, 7}, {4, 9}, {5, 1}})));
    Reach reach;
    const std::vector<SteamGridDbGrid> grids = steamGridDbGrids("/grids/steam/620", 3, reach);
    ASSERT_EQ(grids.size(), 3u);
    EXPECT_EQ(grids[0].id, 4);
    EXPECT_EQ(grids[1].id, 2);
    EXPECT_EQ(grids[2].id, 3);
    EXPECT_EQ(grids[0].score, 9);
    EXPECT_EQ(targets(), std::vector<std::string>{"/api/v2/grids/steam/620" + kGridQuery + "5"});

    // An app id SteamGridDB does not know is no failure.
    EXPECT_TRUE(steamGridDbGrids("/grids/steam/999", 1, reach).empty());
    // No script covers app 999, so the fake answered 404, which gives an empty list and not a
    // refused key.
    EXPECT_FALSE(reach.refused);

    // A Steam app id comes from outside data: anything but digits never reaches the path.
    steamGridDb.forgetRequests();
    // The client does not trim or decode: a trailing space or an escaped digit is refused like a
    // path or a query.
    for (const char* appId : {"", "620 ", "620/../../search", "620?nsfw=true", "-1", "6 2 0", "%36"}) {
        EXPECT_TRUE(steamGridDbGrids(std::string("/grids/steam/") + appId, 1, reach).empty()) << appId;
    }
    EXPECT_TRUE(steamGridDb.requests().empty());
}

TEST_F(SteamGridDbClient, ACoverLookupTriesTwoMatchingGamesAtMost) {
    const auto search = [&](const std::string& answer) {
        steamGridDb.reply("/api/v2/search/autocomplete/Chrono Trigger", jsonReply(answer));  // the path as decoded
    };
    const auto grids = [&](int gameId, const std::string& answer) {
        steamGridDb.reply("/api/v2/grids/game/" + std::to_string(gameId), jsonReply(answer));
    };
    // Shared by every lookup below, so the last check covers them all.
    Reach reach;

    // Only the third game's name matches: only its grids are asked for, and it has none.
    search(R"({"success":true,"data":[{"id":1,"name":"Secret of Mana"},{"id":2,"name":"Xenogears"},
                                       {"id":3,"name":"Chrono Trigger"}]})");
    grids(3, test::steamGridDbGridsAnswer({}));
    EXPECT_FALSE(findSteamGridDbCover("Chrono Trigger", true, reach));
    // One cover is wanted, hence a limit of 3.
    EXPECT_EQ(targets().back(), "/api/v2/grids/game/3" + kGridQuery + "3");
    EXPECT_EQ(targets().size(), 2u);

    // The game named as the title goes first; the second is tried when the first has no grid;
    // a third never is.
    steamGridDb.forgetRequests();
    // The exact name wins whatever its case, so 13 is tried first, then 11 in search order. That
    // makes three requests: the search and two grid lists.
    search(R"({"success":true,"data":[{"id":11,"name":"Chrono Trigger 2"},{"id":12,"name":"Chrono Trigger 3"},
                                       {"id":13,"name":"CHRONO TRIGGER"}]})");
    grids(13, test::steamGridDbGridsAnswer({}));
    grids(11, test::steamGridDbGridsAnswer({{77, 1}}));
    auto hit = findSteamGridDbCover("Chrono Trigger", true, reach);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->imageUrl, "https://cdn2.steamgriddb.com/grid/77.png");
    EXPECT_EQ(hit->title, "Chrono Trigger 2");
    EXPECT_EQ(hit->source, "steamgriddb");
    ASSERT_EQ(targets().size(), 3u);
    EXPECT_EQ(targets()[1], "/api/v2/grids/game/13" + kGridQuery + "3");

    // Game 13 still has its empty list. Only 12 has a grid now, so a hit would show that a third
    // game was tried.
    grids(11, test::steamGridDbGridsAnswer({}));
    grids(12, test::steamGridDbGridsAnswer({{78, 1}}));
    EXPECT_FALSE(findSteamGridDbCover("Chrono Trigger", true, reach)) << "the third candidate is never tried";

    grids(11, test::steamGridDbGridsAnswer({{77, 1}}));
    hit = findSteamGridDbCover("Chrono Trigger", false, reach);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->title, "");
    EXPECT_FALSE(reach.refused);
}

}  // namespace
}  // namespace qn::covers
