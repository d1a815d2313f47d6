/*
 * Runs searchIgdb against two fakes, one for Twitch's sign-in and one for IGDB, and checks what
 * each was sent, what the caller gets back and when the client sleeps. The fixture signs in and
 * gives IGDB a good games answer before each test; a test then replaces the reply it is about. The
 * clock is fake and moves with setNow and with the client's own sleeps, so expiries and pauses
 * need no real waiting. Token and pacing sit in one session shared by the whole process, so the
 * order of searches within a test decides which of them sign in and which wait.
 */
#include "covers/igdb_client.h"

#include <gtest/gtest.h>

#include <thread>

#include "covers/test_support/cover_test_fixture.h"
#include "foundation/endpoints.h"

namespace qn::covers {
namespace {

using test::jsonReply;
using test::RecordedRequest;

// The fakes match on the path alone: the sign-in is found under its path although the target goes
// on with a query.
const char* const kGames = "/v4/games";
const char* const kToken = "/oauth2/token";

// The sign-in fake numbers its tokens (token-1, token-2), so the Authorization header of a games
// request shows which sign-in it relied on.
class IgdbClient : public test::CoverServiceTest {
protected:
    void SetUp() override {
        CoverServiceTest::SetUp();
        signInIgdb();
        igdb.reply(kGames, jsonReply(test::igdbGamesAnswer()));
    }

    // For tests that look at the error. The caller seeds both values, so a test can also see that
    // a search left them untouched.
    std::optional<std::vector<IgdbGame>> search(LookupFailure& kind, std::string& why) {
        return searchIgdb("Chrono Trigger", "19", kind, why);
    }
    std::optional<std::vector<IgdbGame>> search() {
        LookupFailure kind = LookupFailure::Failed;
        std::string why;
        return search(kind, why);
    }
};

TEST_F(IgdbClient, TheSecretGoesOnlyToTheSignInAndTheTokenOnlyToIgdb) {
    // Both start with values a successful search has no reason to set, so that any write to them
    // would show.
    LookupFailure kind = LookupFailure::Refused;
    std::string why = "untouched";
    const auto games = searchIgdb(R"(Chrono "Trigger")", "19,20", kind, why);
    ASSERT_TRUE(games);
    EXPECT_EQ(games->size(), 2u);
    EXPECT_EQ(why, "untouched") << "success leaves the error alone";
    EXPECT_EQ(kind, LookupFailure::Refused);

    const std::vector<RecordedRequest> signIns = twitch.requests();
    ASSERT_EQ(signIns.size(), 1u);
    EXPECT_EQ(signIns[0].method, "POST");
    // The secret holds a space and an ampersand. Unescaped, the ampersand would end the parameter
    // early and Twitch would get a shortened secret.
    EXPECT_EQ(signIns[0].target,
              "/oauth2/token?client_id=quarn-client&client_secret=twitch%20s3cret%261&grant_type=client_credentials");
    EXPECT_EQ(signIns[0].body, "");

    const std::vector<RecordedRequest> sent = igdb.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, kGames);
    EXPECT_EQ(sent[0].header("Client-ID"), "quarn-client");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer token-1");
    EXPECT_EQ(sent[0].header("Accept"), "application/json");
    EXPECT_EQ(sent[0].body, igdbQueryBody(R"(Chrono "Trigger")", "19,20"));
    for (const auto& [name, value] : sent[0].headers) EXPECT_EQ(value.find("s3cret"), std::string::npos) << name;
    EXPECT_EQ(settingsFileText().find("s3cret"), std::string::npos);
    EXPECT_EQ(settingsFileText().find("token-1"), std::string::npos) << "the token lives in memory only";
}

TEST_F(IgdbClient, ATokenServesUntilFiveMinutesBeforeItExpiresButAtLeastAMinute) {
    struct Case {
        std::optional<double> expiresIn;
        double keptFor;
    };
    // The client keeps a token for its lifetime less 300 s, but for 60 s at least: 200 - 300 is
    // below 60, so 60; 7200 - 300 = 6900. With no lifetime given, 3300 means that 3600 was
    // assumed.
    const Case cases[] = {{200, 60}, {std::nullopt, 3300}, {7200, 6900}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keptFor);
        // This resets the pacing as well as the token. Otherwise the slot left by the case before,
        // 60.26 s after the start for the first one, would lie ahead of the clock once it is set
        // back, and the next search would sleep until then.
        forgetIgdbSessionForTesting();
        setNow(kStartTime);
        setTokenLifetime(c.expiresIn);
        const size_t before = twitch.requests().size();
        ASSERT_TRUE(search());
        setNow(kStartTime + c.keptFor - 1);
        ASSERT_TRUE(search());
        EXPECT_EQ(twitch.requests().size(), before + 1);
        // The expiry has to lie strictly after the current time, so at exactly this second the
        // token no longer serves and a second sign-in follows.
        setNow(kStartTime + c.keptFor);
        ASSERT_TRUE(search());
        EXPECT_EQ(twitch.requests().size(), before + 2);
    }
}

TEST_F(IgdbClient, ANewClientIdGetsItsOwnToken) {
    ASSERT_TRUE(search());
    signInIgdb("second-client");
    ASSERT_TRUE(search());
    const std::vector<RecordedRequest> signIns = twitch.requests();
    ASSERT_EQ(signIns.size(), 2u);
    EXPECT_EQ(signIns[1].param("client_id"), "second-client");
    EXPECT_EQ(igdb.requests()[1].header("Client-ID"), "second-client");
    EXPECT_EQ(igdb.requests()[1].header("Authorization"), "Bearer token-2");

    // A failed sign-in for a third id keeps the second id's token, which the third id does not use.
    LookupFailure kind = LookupFailure::Failed;
    std::string why;
    metadata::setIgdbLogin("third-client", "twitch s3cret&1", why);
    EXPECT_FALSE(search(kind, why));
    EXPECT_EQ(why, "Twitch rejected the IGDB client ID or secret.");
    EXPECT_EQ(kind, LookupFailure::Refused);
    signInIgdb("second-client");
    ASSERT_TRUE(search());
    // One sign-in for each id, the third of them refused. The last search adds none: currentToken
    // writes the session only after a sign-in that gave a token, so the second id and its token
    // still stand there together.
    EXPECT_EQ(twitch.requests().size(), 3u);
    EXPECT_EQ(igdb.requests().back().header("Authorization"), "Bearer token-2");
}

TEST_F(IgdbClient, ConcurrentSearchesWaitForOneSignIn) {
    twitch.handle(kToken, [this](const RecordedRequest&) {
        std::lock_guard<std::mutex> lock(credentialsMutex);
        issued.push_back("token-1");
        test::Reply reply = jsonReply(test::igdbTokenAnswer("token-1"));
        // The answer is held back until release(), which keeps the first search inside its token
        // fetch, with the session lock taken.
        reply.hold = true;
        return reply;
    });
    std::thread first([this] { EXPECT_TRUE(search()); });
    ASSERT_TRUE(twitch.waitForRequests(kToken, 1));
    // The second search comes while the first one's sign-in is in flight: it waits for that
    // token instead of asking for one of its own.
    std::thread second([this] { EXPECT_TRUE(search()); });
    // The second thread may not have reached the lock yet. The counts hold either way: it waits
    // for the fetch, or comes later and finds the token cached.
    twitch.release();
    first.join();
    second.join();
    EXPECT_EQ(twitch.requests().size(), 1u);
    ASSERT_EQ(igdb.requests().size(), 2u);
    EXPECT_EQ(igdb.requests()[1].header("Authorization"), "Bearer token-1");
}

TEST_F(IgdbClient, ARefusedTokenIsReplacedOnce) {
    // The 401 makes the client drop token-1, sign in again and repeat the request, which gets the
    // empty list. The search after that gets the last reply once more.
    igdb.reply(kGames, {jsonReply("", 401), jsonReply("[]")});
    std::optional<std::vector<IgdbGame>> games = search();
    ASSERT_TRUE(games);
    EXPECT_TRUE(games->empty()) << "an empty list is an answer";
    EXPECT_EQ(twitch.requests().size(), 2u) << "one extra sign-in";
    EXPECT_EQ(igdb.requests()[1].header("Authorization"), "Bearer token-2");
    ASSERT_TRUE(search());
    EXPECT_EQ(twitch.requests().size(), 2u) << "the new token was kept";

    // 401 and 403 share one retry, so a 403 followed by a 401 ends the search.
    igdb.reply(kGames, {jsonReply("", 403), jsonReply("", 401)});
    LookupFailure kind = LookupFailure::Failed;
    std::string why;
    EXPECT_FALSE(search(kind, why));
    EXPECT_EQ(why, "IGDB rejected the client ID or secret.");
    EXPECT_EQ(kind, LookupFailure::Refused);
    EXPECT_TRUE(isAvailable(Provider::IGDB)) << "a refusal does not pause the provider";
    // Two sign-ins from before and one after the 403; the second refusal brings no further one.
    // IGDB has seen two requests, then one, then two.
    EXPECT_EQ(twitch.requests().size(), 3u);
    EXPECT_EQ(igdb.requests().size(), 5u);
}

TEST_F(IgdbClient, SignInFailures) {
    struct Case {
        const char* what;
        test::Reply reply;
        const char* error;
        LookupFailure kind;
    };
    const LookupFailure failed = LookupFailure::Failed;
    const Case cases[] = {
        {"refused", jsonReply(R"({"status":403,"message":"invalid client"})", 403),
         "Twitch rejected the IGDB client ID or secret.", LookupFailure::Refused},
        {"server error", jsonReply("", 500), "IGDB sign-in failed.", failed},
        {"not JSON", jsonReply("<html>"), "IGDB sign-in failed.", failed},
        {"a token that is no text", jsonReply(R"({"access_token":12,"expires_in":3600})"), "IGDB sign-in failed.",
         failed},
        {"no token", jsonReply(R"({"expires_in":3600})"), "IGDB sign-in failed.", failed},
        {"an empty token", jsonReply(R"({"access_token":"","expires_in":3600})"), "untouched", failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        twitch.reply(kToken, c.reply);
        LookupFailure kind = LookupFailure::Failed;
        std::string why = "untouched";
        EXPECT_FALSE(search(kind, why));
        EXPECT_EQ(why, c.error);
        EXPECT_EQ(kind, c.kind);
    }
    // No case leaves a usable token behind, so each search has to sign in anew, and none gets as
    // far as a games request.
    EXPECT_EQ(twitch.requests().size(), std::size(cases)) << "an empty token is asked for again";
    EXPECT_TRUE(igdb.requests().empty());

    // The guard of the sign-in fake: a wrong secret is refused as the service refuses it.
    checkCredentials();
    LookupFailure kind = LookupFailure::Failed;
    std::string why;
    metadata::setIgdbLogin("quarn-client", "wrong", why);
    EXPECT_FALSE(search(kind, why));
    EXPECT_EQ(why, "Twitch rejected the IGDB client ID or secret.");
    EXPECT_EQ(kind, LookupFailure::Refused);

    // Nothing is expected to listen on that port, so the exchange ends without an answer. That is
    // what tells Unreachable from the Failed of a server that answered badly.
    test::ScopedEnvironment nowhere(endpointVariable("twitch"), "http://127.0.0.1:1");
    EXPECT_FALSE(search(kind, why));
    EXPECT_EQ(why, "IGDB sign-in failed.");
    EXPECT_EQ(kind, LookupFailure::Unreachable) << "an unreachable sign-in refuses nothing";
    EXPECT_TRUE(igdb.requests().empty());
    EXPECT_NE(logFileText().find("/oauth2/token"), std::string::npos) << "the failed sign-in is logged";
    EXPECT_EQ(logFileText().find("s3cret"), std::string::npos) << "without its query";
}

TEST_F(IgdbClient, RateLimitAnswersRetryOnceThenPauseIgdb) {
    igdb.reply(kGames, {jsonReply("", 429), jsonReply(test::igdbGamesAnswer())});
    ASSERT_TRUE(search());
    // Only the retry wait is slept. It moves the clock to 1 s, past the next slot at 0.26 s, so
    // the second attempt has no pacing wait.
    EXPECT_EQ(sleeps(), std::vector<long long>{1000});
    EXPECT_TRUE(isAvailable(Provider::IGDB));

    setNow(kStartTime + 10);
    // Clears the record so that the count below covers the coming search alone: its first attempt
    // and its one retry.
    igdb.forgetRequests();
    igdb.reply(kGames, jsonReply("", 429));
    LookupFailure kind = LookupFailure::Failed;
    std::string why;
    EXPECT_FALSE(search(kind, why));
    EXPECT_EQ(why, "IGDB rate limit.");
    EXPECT_EQ(kind, LookupFailure::Failed);
    EXPECT_EQ(igdb.requests().size(), 2u);
    const QuotaStatus quota = quotaStatus(Provider::IGDB);
    EXPECT_EQ(quota.blockedUntil, kStartTime + 11 + 30) << "30 s from the second answer, after the 1 s wait";
    EXPECT_EQ(quota.reason, "rate limit (4 requests per second)");

    EXPECT_FALSE(search(kind, why));
    EXPECT_EQ(why, "IGDB is rate limited right now.");
    EXPECT_EQ(igdb.requests().size(), 2u) << "nothing is sent while paused";
    // The pause ends at its very time: set at 11 s for 30 s, it no longer holds at 41 s.
    setNow(kStartTime + 41);
    igdb.reply(kGames, jsonReply("[]"));
    EXPECT_TRUE(search());
}

TEST_F(IgdbClient, AnswersThatAreNoListAndOtherStatuses) {
    struct Case {
        test::Reply reply;
        const char* error;
    };
    // Valid JSON that is no list and a list cut short both come with a 2xx status and set no
    // message. For the other two the status decides before the body is read, so even a proper list
    // under a 404 is a failure.
    const Case cases[] = {
        {jsonReply("{}"), "untouched"},
        {jsonReply("[1,"), "untouched"},
        {jsonReply("", 500), "IGDB HTTP 500"},
        {jsonReply("[]", 404), "IGDB HTTP 404"},
    };
    for (const Case& c : cases) {
        igdb.reply(kGames, c.reply);
        LookupFailure kind = LookupFailure::Failed;
        std::string why = "untouched";
        EXPECT_FALSE(search(kind, why)) << c.error;
        EXPECT_EQ(why, c.error);
        EXPECT_EQ(kind, LookupFailure::Failed) << c.error;
    }
    test::ScopedEnvironment nowhere(endpointVariable("igdb"), "http://127.0.0.1:1");
    LookupFailure kind = LookupFailure::Failed;
    std::string why;
    EXPECT_FALSE(search(kind, why));
    // An exchange without an answer has the status -1, which goes into the message like any other
    // status.
    EXPECT_EQ(why, "IGDB HTTP -1");
}

TEST_F(IgdbClient, RequestsOfTheProcessAreSpacedOut) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(search());
    const std::vector<long long> waits = sleeps();
    ASSERT_EQ(waits.size(), 2u) << "the first request goes at once";
    // The slots lie at 0, 0.26 and 0.52 s. The first wait moves the clock to 0.26 s, so the second
    // is 260 ms again, not 520. The margin of 1 covers the cut to whole milliseconds, which can
    // turn 260 into 259.
    for (long long wait : waits) EXPECT_NEAR(wait, 260, 1);
    // The next slot, at about 0.78 s, is long past by then, and unused slots are not saved up.
    setNow(fakeNow() + 5);
    ASSERT_TRUE(search());
    EXPECT_EQ(sleeps().size(), 2u) << "after a quiet spell no wait";
}

}  // namespace
}  // namespace qn::covers
