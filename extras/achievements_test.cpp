// Sign-in and sign-out against a loopback service that answers like RetroAchievements, with the
// session's real keyring (scripts/test starts one).
#include "extras/achievements.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "covers/test_support/fake_web_service.h"
#include "foundation/credentials.h"
#include "foundation/encoding.h"
#include "foundation/jobs.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "testing/keyring_lock.h"
#include "testing/no_keyring_child.h"
#include "testing/scoped_environment.h"

namespace qn::achievements {
namespace {

constexpr const char* kPath = "/API/API_GetUserSummary.php";
constexpr const char* kAccount = R"({"User": "Player", "TotalPoints": 1200, "RecentAchievements": {}})";

// Mirrors the query built in fetchSummary, including the order of its parameters, and has to
// change together with it.
std::string summaryTarget(const std::string& key, const std::string& user) {
    return std::string(kPath) + "?y=" + urlEncode(key) + "&u=" + urlEncode(user) + "&g=0&a=15";
}

// An answer that waits until the service releases it.
test::Reply held(const std::string& body) {
    test::Reply reply = test::jsonReply(body);
    reply.hold = true;
    return reply;
}

// Waits up to 20 seconds for the background jobs, then checks the busy flag as well. The sign-in
// job clears that flag on both of its ways out, so a flag still set after the wait makes this
// false.
bool idle() {
    return jobRunner().waitUntilIdle(std::chrono::seconds(20)) && !isBusy();
}

// The account state is a static that outlives each test, as do the settings and the keyring, so
// the fixture signs out both before and after a test. Member order matters: endpoint is
// initialized from service, and members are destroyed in reverse, which keeps keyring until last.
class Achievements : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // The value read is dropped; the call is made for its error text, so that an unusable
        // keyring stops the test here with a clear message.
        credentials::read("retroachievements", "apiKey", error);
        ASSERT_EQ(error, "") << "these tests need an unlocked keyring on the session bus (run them through scripts/test)";
        ASSERT_TRUE(idle());
        signOut();
        service.reply(kPath, test::jsonReply(kAccount));
    }
    void TearDown() override {
        // Released before waiting: a test that stopped early may have left an answer on hold, and
        // the job would then still be waiting for it.
        service.release();
        idle();
        signOut();
    }

    test::KeyringLock keyring;
    test::FakeWebService service;
    test::ScopedEnvironment endpoint = service.serve("retroachievements");
};

TEST_F(Achievements, ASuccessfulSignInStoresTheNameAndKeyAndShowsTheSummary) {
    // Both arguments lose their outer whitespace, but the space inside the key stays. That space
    // and the characters / + = would be misread in a query if they were not encoded.
    connect("  Player \n", " my key/+= ");
    ASSERT_TRUE(idle());
    const auto seen = service.requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto& request = seen[0];
    EXPECT_EQ(request.target, summaryTarget("my key/+=", "Player")) << "query keys y, u, g, a in this order";
    EXPECT_EQ(request.headers.find("User-Agent")->second, "Quarn/1.0");
    EXPECT_EQ(request.headers.find("Accept")->second, "application/json");

    EXPECT_EQ(statusText(), "");
    ASSERT_TRUE(snapshot());
    EXPECT_EQ(snapshot()->totalPoints, 1200);
    EXPECT_EQ(storedUsername(), "Player");
    EXPECT_EQ(storedApiKey(), "my key/+=");
    EXPECT_TRUE(hasStoredApiKey());
    std::string settings;
    // Read from disk rather than through Settings, to check what is really written there.
    ASSERT_TRUE(readFile(Settings::instance().filePath(), settings));
    EXPECT_EQ(settings.find("my key"), std::string::npos) << "the key lives only in the keyring";
}

TEST_F(Achievements, AFailedSignInStoresNothingAndKeepsTheEarlierSummary) {
    connect("Player", "good-key");
    ASSERT_TRUE(idle());
    ASSERT_TRUE(snapshot());

    struct Case {
        int status;
        std::string body;
        const char* error;
    };
    const Case cases[] = {
        {401, R"({"Success": false, "Error": "Invalid API key"})", "Invalid API key"},
        {500, "<html>oops</html>", "RetroAchievements returned HTTP 500."},
        {200, "{}", "RetroAchievements did not return an account."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        service.reply(kPath, test::jsonReply(c.body, c.status));
        // A different name and key are used, so that anything stored by a failed sign-in would
        // show up below.
        connect("Other", "other-key");
        ASSERT_TRUE(idle());
        EXPECT_EQ(statusText(), c.error);
        ASSERT_TRUE(snapshot());
        EXPECT_EQ(snapshot()->user, "Player");
        EXPECT_EQ(storedUsername(), "Player");
        EXPECT_EQ(storedApiKey(), "good-key");
    }

    {
        // Nothing is expected to listen on this loopback port, so the request ends in a transport
        // error rather than an HTTP status. The override must last until idle() returns, because
        // the job builds its address on the background thread.
        test::ScopedEnvironment unreachable("QUARN_ENDPOINT_RETROACHIEVEMENTS", "http://127.0.0.1:1");
        connect("Other", "other-key");
        ASSERT_TRUE(idle());
        EXPECT_EQ(statusText(), "Could not reach RetroAchievements.");
        EXPECT_EQ(storedApiKey(), "good-key");
    }

    // The next success replaces the summary and clears the error.
    service.reply(kPath, test::jsonReply(R"({"User": "Other"})"));
    connect("Other", "other-key");
    ASSERT_TRUE(idle());
    EXPECT_EQ(statusText(), "");
    EXPECT_EQ(snapshot()->user, "Other");
    EXPECT_EQ(storedApiKey(), "other-key");
}

TEST_F(Achievements, AnEmptyKeyFieldUsesTheSavedKeyAndWithoutOneAsksForIt) {
    // SetUp signed out, so there is no saved key to fall back to. connect() returns before
    // starting a job, which is why no wait is needed before the checks.
    connect("Player", "");
    EXPECT_FALSE(isBusy()) << "nothing to send: the check fails at once";
    EXPECT_EQ(statusText(), "Enter your RetroAchievements username and web API key.");
    connect(" ", "some-key");
    EXPECT_EQ(statusText(), "Enter your RetroAchievements username and web API key.");
    EXPECT_TRUE(service.requests().empty());

    connect("Player", "saved-key");
    ASSERT_TRUE(idle());
    // Blanks trim to an empty key, so this sign-in sends the key saved by the one before.
    connect("Player", "   ");
    ASSERT_TRUE(idle());
    ASSERT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(service.requests()[1].target, summaryTarget("saved-key", "Player"));
}

TEST_F(Achievements, ASecondPressWhileSigningInIsIgnored) {
    service.reply(kPath, held(kAccount));
    connect("Player", "k");
    // With the answer on hold the first sign-in cannot finish, so the busy flag is certain to be
    // set when the second press comes.
    ASSERT_TRUE(service.waitForRequests(kPath, 1));
    connect("Player", "k2");
    service.release();
    ASSERT_TRUE(idle());
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(storedApiKey(), "k");
}

TEST_F(Achievements, SigningOutDuringASlowAnswerPublishesNothing) {
    // One success and one refusal leave both a summary and an error text behind, so that the
    // sign-out below has something to clear.
    connect("Player", "first-key");
    ASSERT_TRUE(idle());
    service.reply(kPath, test::jsonReply(R"({"Success": false})", 401));
    connect("Player", "bad-key");
    ASSERT_TRUE(idle());
    ASSERT_NE(statusText(), "");

    service.reply(kPath, held(kAccount));
    connect("Player", "late-key");
    // The count includes the two earlier sign-ins, so 3 means the held request has arrived.
    ASSERT_TRUE(service.waitForRequests(kPath, 3));
    // Raises the generation while the job still carries the old one. When the answer comes, the
    // job sees the difference, clears the busy flag and stores nothing.
    signOut();
    EXPECT_TRUE(isBusy()) << "the page's buttons stay disabled until the sign-in ends";
    EXPECT_EQ(snapshot(), std::nullopt);
    EXPECT_EQ(statusText(), "");
    service.release();
    ASSERT_TRUE(idle());
    EXPECT_EQ(snapshot(), std::nullopt);
    EXPECT_EQ(statusText(), "");
    EXPECT_EQ(storedUsername(), "");
    EXPECT_EQ(storedApiKey(), "");
    EXPECT_FALSE(hasStoredApiKey());
    EXPECT_EQ(Settings::instance().get("RetroAchievements.Username"), "") << "kept as an empty text";
}

const char* const kChildFlag = "QUARN_TEST_ACHIEVEMENTS_NO_KEYRING";

// Runs in a process of its own without a keyring (started by the test below).
TEST(AchievementsWithoutKeyring, ChildProcess) {
    // In a normal run the flag is unset and the test skips itself. It does not use the fixture,
    // whose SetUp fails without a keyring.
    if (!std::getenv(kChildFlag)) GTEST_SKIP() << "runs only inside the no-keyring child process";
    test::FakeWebService service;
    service.reply(kPath, test::jsonReply(kAccount));
    test::ScopedEnvironment endpoint = service.serve("retroachievements");
    connect("Player", "unsaved-key");
    ASSERT_TRUE(idle());
    const std::string status = statusText();
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(status.rfind("Connected, but the key could not be saved: ", 0), 0u) << status;
    EXPECT_NE(status.find("system keyring"), std::string::npos) << status;
    EXPECT_EQ(status.find("unsaved-key"), std::string::npos);
    ASSERT_TRUE(snapshot()) << "the summary still shows";
    EXPECT_EQ(snapshot()->user, "Player");
    EXPECT_EQ(storedApiKey(), "");
    // The refused write left the saved state unknown, so this asks the keyring, gets no key and
    // remembers false.
    EXPECT_FALSE(hasStoredApiKey());
}

TEST(AchievementsWithoutKeyring, AKeyTheKeyringRefusedDoesNotLookSaved) {
    // The name passed to run() is the suite and test name of the test above, and must follow it if
    // that is renamed.
    test::NoKeyringChild child;
    EXPECT_TRUE(child.run("AchievementsWithoutKeyring.ChildProcess", kChildFlag)) << child.log();
}

}  // namespace
}  // namespace qn::achievements
