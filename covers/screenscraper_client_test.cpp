/*
 * Runs the client against a fake web service under a clock the tests set, and checks the request
 * sent, the failure kind, the message and the quota record. Most tests sign in, queue a reply,
 * call search() and then read the quota store. That store outlives a single search, so tests that
 * loop over rows clear it before each one. The keyring test runs in a child process, because it
 * needs an environment of its own.
 */
#include "covers/screenscraper_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "covers/screenscraper_answers.h"
#include "covers/provider_records.h"
#include "covers/test_support/cover_test_fixture.h"
#include "covers/test_support/screenscraper_fixtures.h"
#include "foundation/endpoints.h"
#include "testing/no_keyring_child.h"

namespace qn::covers {
namespace {

using test::jsonReply;

class ScreenScraperClient : public test::CoverServiceTest {
protected:
    // Builds the address anew on each call, so a sign-in made just before takes effect. The
    // failure kind is left in the member and the message in `why`.
    std::optional<nlohmann::json> search(std::string& why) {
        return screenScraperGet(screenScraperUrl("jeuRecherche.php") + "&recherche=sonic", failure, why);
    }
    LookupFailure failure = LookupFailure::Failed;  // of the last search()
};

TEST_F(ScreenScraperClient, RequestAddressesCarryTheLoginsInOrder) {
    // The developer password holds a space and an "&"; unescaped, the "&" would end the value and
    // start a new parameter.
    const std::string base = api.url("/api2/jeuRecherche.php?devid=devel&devpassword=dev%20pw%262"
                                     "&softname=QuarnWin&output=json");
    signInScreenScraper();
    EXPECT_EQ(screenScraperUrl("jeuRecherche.php"), base + "&ssid=player&sspassword=user%20pw%261");
    // An empty password drops only its own parameter, while an empty user name drops both.
    signInScreenScraper("player", "");
    EXPECT_EQ(screenScraperUrl("jeuRecherche.php"), base + "&ssid=player");
    signInScreenScraper("", "");
    EXPECT_EQ(screenScraperUrl("jeuRecherche.php"), base);

    signInScreenScraper();
    api.reply("/api2/jeuRecherche.php", jsonReply(test::screenScraperSearchAnswer(media.baseUrl())));
    std::string error;
    ASSERT_TRUE(search(error)) << error;
    const std::vector<test::RecordedRequest> seen = api.requests();
    // Exactly one request, so the index below is valid and a hidden retry would show up.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/api2/jeuRecherche.php?devid=devel&devpassword=dev%20pw%262&softname=QuarnWin"
                              "&output=json&ssid=player&sspassword=user%20pw%261&recherche=sonic");
}

TEST_F(ScreenScraperClient, WithoutTheDeveloperLoginNothingIsSent) {
    // The last two arguments are the developer login. With those empty, even a complete user login
    // does not count as configured.
    signInScreenScraper("player", "secret", "", "");
    EXPECT_FALSE(screenScraperUserConfigured());
    std::string error;
    EXPECT_FALSE(search(error));
    EXPECT_EQ(error, metadata::screenScraperStatus().reason);
    EXPECT_EQ(failure, LookupFailure::NotAsked);
    EXPECT_NE(error.find("developer"), std::string::npos) << error;
    EXPECT_TRUE(api.requests().empty());

    // Leaving the developer arguments out uses the fixture's defaults, which makes the user login
    // count again.
    signInScreenScraper("player", "secret");
    EXPECT_TRUE(screenScraperUserConfigured());
}

TEST_F(ScreenScraperClient, RefusalsPauseTheProvider) {
    signInScreenScraper();
    const double reset = nextScreenScraperReset();
    struct Row {
        int status;
        double blockedFor;  // 0: not blocked; -1: until the daily reset
        const char* reason;
    };
    // The last two rows are failures that say nothing about quotas, so they must not pause the
    // provider.
    const Row rows[] = {
        {401, 1800, "API closed by ScreenScraper (server busy)"},
        {423, 1800, "API closed by ScreenScraper (server busy)"},
        {429, 60, "too many requests per minute"},
        {430, -1, "daily request quota used up"},
        {431, -1, "daily quota for unrecognized games used up"},
        {404, 0, ""},
        {500, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        // Without this the pause from the previous row would stop the search before it is sent.
        clearQuotaStatus(Provider::ScreenScraper);
        // The body is valid JSON, so the failure can only come from the status.
        api.reply("/api2/jeuRecherche.php", jsonReply("{}", row.status));
        std::string error;
        EXPECT_FALSE(search(error));
        EXPECT_EQ(error, "ScreenScraper HTTP " + std::to_string(row.status));
        EXPECT_EQ(failure, LookupFailure::Failed) << "an answer, whatever its status";
        const QuotaStatus quota = quotaStatus(Provider::ScreenScraper);
        if (row.blockedFor == 0) {
            EXPECT_FALSE(quota.blockedUntil);
            continue;
        }
        // The clock stands still during the loop, so the end of the pause can be compared exactly:
        // a 429 gives kStartTime + 60.
        EXPECT_EQ(quota.blockedUntil, row.blockedFor < 0 ? reset : kStartTime + row.blockedFor);
        EXPECT_EQ(quota.reason, row.reason);
    }

    // Within the minute of a 429 nothing is sent; after it the service is asked again.
    clearQuotaStatus(Provider::ScreenScraper);
    // Two replies used in turn: the first request gets the 429, the second a good answer.
    api.reply("/api2/jeuRecherche.php", {jsonReply("{}", 429), jsonReply("{\"response\":{}}")});
    // The rows above already sent requests; the counts below start from zero.
    api.forgetRequests();
    std::string error;
    EXPECT_FALSE(search(error));
    // One second before the end the pause still holds, and the request count stays at 1.
    setNow(kStartTime + 59);
    EXPECT_FALSE(search(error));
    EXPECT_EQ(error, "ScreenScraper is paused until " + formatLocalTime(kStartTime + 60) +
                         ": too many requests per minute.");
    EXPECT_EQ(failure, LookupFailure::NotAsked);
    EXPECT_EQ(api.requests().size(), 1u);
    // The end itself is no longer part of the pause: at exactly 60 seconds the request goes out.
    setNow(kStartTime + 60);
    EXPECT_TRUE(search(error));
    EXPECT_EQ(api.requests().size(), 2u);

    // A block without a reason makes the message fall back to its general text.
    block(Provider::ScreenScraper, kStartTime + 600, "");
    EXPECT_FALSE(search(error));
    EXPECT_EQ(error, "ScreenScraper is paused until " + formatLocalTime(kStartTime + 600) + ": API limit reached.");
    EXPECT_EQ(settingsFileText().find("pw"), std::string::npos) << "no password in the quota records";
}

TEST_F(ScreenScraperClient, DailyCountsAreRecordedAndAUsedUpQuotaPausesAfterTheAnswer) {
    signInScreenScraper();
    const double reset = nextScreenScraperReset();
    struct Case {
        // These four are raw JSON text pasted into the answer, so an escaped quote makes a count
        // arrive as text and a bare number as a number.
        const char* today;
        const char* max;
        const char* koToday;
        const char* koMax;
        std::optional<int32_t> used, limit, remaining;
        const char* blockReason;  // nullptr: not blocked
    };
    // In the first row both quotas are used up and the daily reason is the one kept. In the
    // fourth, 2147483647 minus -1 is 2147483648, which is clamped to 2147483647. In the last,
    // 99999999999 does not fit in 32 bits, so it reads as missing and no remainder can be given.
    const Case cases[] = {
        {"\"20000\"", "\"20000\"", "3", "3", 20000, 20000, 0, "daily request quota used up (20000/20000)"},
        {"12", "20000", "\"2000\"", "2000", 12, 20000, 19988,
         "daily quota for unrecognized games used up (2000/2000)"},
        {"5", "0", "0", "0", 5, 0, 0, nullptr},  // an allowance of 0 never blocks
        {"-1", "2147483647", "0", "1", -1, 2147483647, 2147483647, nullptr},  // no wrap past 32 bits
        {"7", "null", "1", "\"x\"", 7, std::nullopt, std::nullopt, nullptr},
        {"99999999999", "20000", "0", "1", std::nullopt, 20000, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.today) + "/" + c.max);
        clearQuotaStatus(Provider::ScreenScraper);
        api.reply("/api2/jeuRecherche.php", jsonReply(test::screenScraperCountsAnswer(c.today, c.max, c.koToday, c.koMax)));
        std::string error;
        const std::optional<nlohmann::json> answer = search(error);
        ASSERT_TRUE(answer) << "the answer that used up the quota is still good: " << error;
        // The caller still gets the game, although the same answer may have paused the provider.
        EXPECT_EQ(gamesOf(*answer).size(), 1u);
        const QuotaStatus quota = quotaStatus(Provider::ScreenScraper);
        EXPECT_EQ(quota.used, c.used);
        EXPECT_EQ(quota.limit, c.limit);
        EXPECT_EQ(quota.remaining, c.remaining);
        if (c.blockReason) {
            // Both kinds of used-up quota last until the daily reset, not for a fixed span.
            EXPECT_EQ(quota.blockedUntil, reset);
            EXPECT_EQ(quota.reason, c.blockReason);
        } else {
            EXPECT_FALSE(quota.blockedUntil);
        }
    }
}

TEST_F(ScreenScraperClient, AnswersThatAreNoJsonAndServersThatDoNotAnswer) {
    signInScreenScraper();
    api.reply("/api2/jeuRecherche.php", jsonReply("<html>maintenance</html>"));
    std::string error;
    EXPECT_FALSE(search(error));
    EXPECT_EQ(error, "ScreenScraper response could not be decoded.");
    EXPECT_EQ(failure, LookupFailure::Failed);

    // The fake service is destroyed at the end of the inner block, which leaves an address where
    // nothing answers any more.
    std::string closed;
    {
        test::FakeWebService gone;
        closed = gone.baseUrl();
    }
    // Points the client at the dead address until the end of the test, overriding the fixture's
    // service.
    test::ScopedEnvironment nowhere(endpointVariable("screenscraper"), closed);
    EXPECT_FALSE(search(error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(failure, LookupFailure::Unreachable);
    // No status was received, so the message must be the transport's own and not the one built
    // from a status.
    EXPECT_EQ(error.find("ScreenScraper HTTP"), std::string::npos) << error;
    EXPECT_EQ(error.find("pw"), std::string::npos) << "the address with the passwords is not in the message";
    EXPECT_TRUE(isAvailable(Provider::ScreenScraper)) << "no answer is no refusal";
}

// Names the environment variable that tells the child process to run its test; parent and child
// must use the same one.
const char* const kNoKeyringFlag = "QUARN_TEST_COVERS_NO_KEYRING";

// In a process of its own that reaches no keyring (started by the test below).
TEST(ScreenScraperWithoutKeyring, ChildProcess) {
    // An ordinary run of the whole suite lands here and skips the test.
    if (!std::getenv(kNoKeyringFlag)) GTEST_SKIP() << "runs only inside the no-keyring child process";
    test::FakeWebService api;
    const auto endpoint = api.serve("screenscraper");
    // Only the ids are set. The passwords cannot be read without a keyring, so no provider may
    // count as configured.
    Settings::instance().set("Metadata.ScreenScraper.DevID", "devel");
    Settings::instance().set("Metadata.ScreenScraper.UserID", "player");
    EXPECT_TRUE(configuredProviders().empty());
    std::string error;
    // Starts as a different value, so the NotAsked below proves that the call wrote it.
    LookupFailure failure = LookupFailure::Failed;
    EXPECT_FALSE(screenScraperGet(screenScraperUrl("jeuRecherche.php"), failure, error));
    EXPECT_EQ(failure, LookupFailure::NotAsked);
    EXPECT_NE(error.find("keyring"), std::string::npos) << error;
    EXPECT_TRUE(api.requests().empty());
}

TEST(ScreenScraperWithoutKeyring, NothingIsConfiguredAndNothingIsSent) {
    test::NoKeyringChild child;
    // The child selects its test by this text, so renaming the suite or the test above means
    // changing it here too. The child's log is shown when it fails.
    EXPECT_TRUE(child.run("ScreenScraperWithoutKeyring.ChildProcess", kNoKeyringFlag)) << child.log();
}

}  // namespace
}  // namespace qn::covers
