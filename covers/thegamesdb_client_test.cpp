/*
 * Runs the search against a fake TheGamesDB on loopback and checks three things: the address that
 * was sent, the result with its message, and what the quota store holds afterwards. The fixture
 * stores a key and a good reply before each test, and the tests then swap the reply, the key or
 * the pause to reach the other paths. Error strings often start as "untouched", which tells a
 * message that was never written from an empty one.
 */
#include "covers/thegamesdb_client.h"

#include <gtest/gtest.h>

#include "covers/test_support/cover_test_fixture.h"
#include "foundation/endpoints.h"

namespace qn::covers {
namespace {

using test::jsonReply;

const char* const kPath = "/v1.1/Games/ByGameName";
// 2026-07-01 00:00:00 UTC: the first of the month after the fixture's day.
constexpr double kNextMonth = 1782864000;

class TheGamesDbClient : public test::CoverServiceTest {
protected:
    void SetUp() override {
        CoverServiceTest::SetUp();
        signInTheGamesDb();
        // The reply for this path until a test sets another.
        theGamesDb.reply(kPath, jsonReply(test::theGamesDbAnswer()));
    }
    LookupFailure failure = LookupFailure::Failed;  // of the last failed search
};

TEST_F(TheGamesDbClient, TheAddressCarriesKeyNameIncludeAndFilter) {
    std::string error = "untouched";
    const auto games = searchTheGamesDb("Chrono Trigger & Co", "6,8", true, failure, error);
    ASSERT_TRUE(games);
    EXPECT_EQ(games->size(), 3u);
    // Success does not write the message, so a caller has to go by the returned value and not by
    // the text.
    EXPECT_EQ(error, "untouched");
    std::string why;
    ASSERT_TRUE(searchTheGamesDb("Chrono", "", false, failure, why)) << why;
    const auto sent = theGamesDb.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].target, "/v1.1/Games/ByGameName?apikey=tgdb%20k3y%261&name=Chrono%20Trigger%20%26%20Co"
                              "&include=boxart,platform&filter%5Bplatform%5D=6%2C8");
    EXPECT_EQ(sent[1].target, "/v1.1/Games/ByGameName?apikey=tgdb%20k3y%261&name=Chrono&include=boxart");
    // Both searches got the same reply, so this is the figure the service reported, not a count
    // kept on this side.
    EXPECT_EQ(quotaStatus(Provider::TheGamesDB).remaining, 2981);
    // URL encoding leaves the "k3y" part of the key unchanged, so looking for it finds the key
    // both raw and encoded.
    EXPECT_EQ(settingsFileText().find("k3y"), std::string::npos);

    // The fake refuses another key, and the client says what it got.
    ASSERT_TRUE(metadata::setTheGamesDbApiKey("wrong", why)) << why;
    EXPECT_FALSE(searchTheGamesDb("Chrono", "", false, failure, error));
    EXPECT_EQ(error, "TheGamesDB HTTP 401");
    EXPECT_EQ(failure, LookupFailure::Failed);
}

TEST_F(TheGamesDbClient, WithoutAKeyNothingIsSentEvenWhilePaused) {
    // While a key is stored the pause decides the message. After signOut() the missing key does,
    // although the pause has not been lifted, because the client checks the key first.
    block(Provider::TheGamesDB, kStartTime + 60, "monthly allowance used up");
    std::string error;
    EXPECT_FALSE(searchTheGamesDb("Chrono", "", true, failure, error));
    EXPECT_EQ(error, "TheGamesDB monthly allowance used up.");
    EXPECT_EQ(failure, LookupFailure::NotAsked);
    signOut();
    EXPECT_FALSE(searchTheGamesDb("Chrono", "", true, failure, error));
    EXPECT_EQ(error, "TheGamesDB API key is missing.");
    EXPECT_EQ(failure, LookupFailure::NotAsked);
    EXPECT_TRUE(theGamesDb.requests().empty());
}

TEST_F(TheGamesDbClient, TheAllowance) {
    // One reply and what should follow from it. An empty `remaining` or `blockedUntil` means that
    // the search recorded no count or no pause.
    struct Case {
        const char* what;
        test::Reply reply;
        bool games;
        const char* error;
        std::optional<int32_t> remaining;
        std::optional<double> blockedUntil;
    };
    // A refresh timer of 600 pauses until kStartTime + 600. Without a timer, as after a bare 403
    // status, the pause lasts until the first of the next month. Both forms of a used-up allowance
    // leave a count of 0, but only the status comes with a message. Undecodable answers and the
    // 502 leave the quota empty.
    const Case cases[] = {
        {"extra requests count", jsonReply(test::theGamesDbAnswer(0, 5)), true, "untouched", 5, std::nullopt},
        {"the last request still brings its games", jsonReply(test::theGamesDbAnswer(0, 0)), true, "untouched", 0,
         kStartTime + 2034506},
        {"a 403 status", jsonReply("", 403), false, "TheGamesDB monthly allowance used up.", 0, kNextMonth},
        {"code 403 in the answer", jsonReply(R"({"code":403,"allowance_refresh_timer":600})"), false, "untouched", 0,
         kStartTime + 600},
        {"code 403 without a refresh time", jsonReply(R"({"code":403})"), false, "untouched", 0, kNextMonth},
        {"an answer that is no object", jsonReply("[]"), false, "TheGamesDB response could not be decoded.",
         std::nullopt, std::nullopt},
        {"not JSON", jsonReply("<html>"), false, "TheGamesDB response could not be decoded.", std::nullopt,
         std::nullopt},
        {"a server error", jsonReply("", 502), false, "TheGamesDB HTTP 502", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the pause left by one case would stop the next before its request.
        clearQuotaStatus(Provider::TheGamesDB);
        theGamesDb.reply(kPath, c.reply);
        std::string error = "untouched";
        const auto games = searchTheGamesDb("Chrono", "", true, failure, error);
        EXPECT_EQ(games.has_value(), c.games);
        if (games) {
            EXPECT_EQ(games->size(), 3u);
        }
        EXPECT_EQ(error, c.error);
        const QuotaStatus quota = quotaStatus(Provider::TheGamesDB);
        EXPECT_EQ(quota.remaining, c.remaining);
        EXPECT_EQ(quota.blockedUntil, c.blockedUntil);
        if (c.blockedUntil) {
            EXPECT_EQ(quota.reason, "monthly allowance used up");
        }
    }

    // While paused nothing is sent.
    theGamesDb.forgetRequests();
    std::string error;
    // The fake still gives the last case's 502, so this message proves that the request went out.
    EXPECT_FALSE(searchTheGamesDb("Chrono", "", true, failure, error));
    EXPECT_EQ(error, "TheGamesDB HTTP 502") << "the last case left no pause";
    block(Provider::TheGamesDB, kStartTime + 1, "monthly allowance used up");
    // Drops the request just made, so the empty list below speaks for the paused search alone.
    theGamesDb.forgetRequests();
    EXPECT_FALSE(searchTheGamesDb("Chrono", "", true, failure, error));
    EXPECT_EQ(error, "TheGamesDB monthly allowance used up.");
    EXPECT_TRUE(theGamesDb.requests().empty());

    // The pause has to go first, or it would answer before a connection is tried. Nothing is
    // expected to answer on loopback port 1: the status becomes -1, and exchangeFailure makes that
    // Unreachable.
    clearQuotaStatus(Provider::TheGamesDB);
    test::ScopedEnvironment nowhere(endpointVariable("thegamesdb"), "http://127.0.0.1:1");
    EXPECT_FALSE(searchTheGamesDb("Chrono", "", true, failure, error));
    EXPECT_EQ(error, "TheGamesDB HTTP -1");
    EXPECT_EQ(failure, LookupFailure::Unreachable);
    // Finding the path shows that the request did reach the log, which gives the next check, for
    // the absent key, its meaning.
    EXPECT_NE(logFileText().find("/v1.1/Games/ByGameName"), std::string::npos) << "the failed request is logged";
    EXPECT_EQ(logFileText().find("k3y"), std::string::npos) << "without its key";
}

}  // namespace
}  // namespace qn::covers
