/*
 * Checks how addresses are normalised, replies judged, bodies parsed and requests built, and what
 * signing out leaves behind. The plain tests set their own settings and call one function
 * directly, while the RommRequests tests use the fixture, with its fake server and a keyring to
 * write to. The last two work as a pair: one starts the other in a child process without a
 * keyring, since that state cannot be had in the process that runs the rest.
 */
#include "romm/connection.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/encoding.h"
#include "foundation/settings.h"
#include "romm/romm_state.h"
#include "romm/test_support/romm_test_fixture.h"
#include "romm/server_api.h"
#include "testing/no_keyring_child.h"

namespace qn::romm {
namespace {

using test::rommErrorOf;

TEST(RommConnection, NormalizesTheServerAddress) {
    struct Case {
        const char* stored;
        const char* expected;
    };
    // The cases cover blanks around several slashes, blanks alone, an https address, an unusual
    // scheme that is kept because it has "://", and a path whose inner slash stays.
    for (const Case& c : {Case{"  192.168.1.20:8080///  ", "http://192.168.1.20:8080"}, Case{" \t ", ""},
                          Case{"https://romm.example/", "https://romm.example"},
                          Case{"romm+ssh://host", "romm+ssh://host"}, Case{"host/romm/", "http://host/romm"}}) {
        Settings::instance().set("ROMM.ServerURL", c.stored);
        EXPECT_EQ(normalizedServerUrl(), c.expected) << c.stored;
    }
    // Settings are shared by the whole process, so the last address is taken out again before
    // other tests run.
    Settings::instance().remove("ROMM.ServerURL");
}

TEST(RommConnection, ChecksResponsesInOrder) {
    struct Case {
        int status;
        const char* error;
        const char* expected;
    };
    // 299 and 300 sit on either side of the accepted range. The -1 case is the only one with an
    // error text, which must appear after "ROMM: ".
    for (const Case& c : {Case{401, "", "ROMM rejected the username or password."},
                          Case{403, "", "ROMM rejected the username or password."},
                          Case{302, "", "ROMM HTTP 302"}, Case{500, "", "ROMM HTTP 500"},
                          Case{-1, "connect: could not connect", "ROMM: connect: could not connect"},
                          Case{200, "", "<no error>"}, Case{299, "", "<no error>"}, Case{300, "", "ROMM HTTP 300"}}) {
        http::Response response;
        response.status = c.status;
        response.error = c.error;
        EXPECT_EQ(rommErrorOf([&] { checkResponse(response); }), c.expected) << c.status;
    }
}

TEST(RommConnection, ReadsBodiesStrictly) {
    const std::string unreadable = "ROMM response could not be read. Check the server address.";
    // In order: nothing at all, a web page in place of the API, a cut-off array, a comment before
    // valid JSON, and text after a complete value.
    for (const char* body : {"", "<html>login</html>", "[1, 2", "// note\n[]", "{\"a\": 1} trailing"}) {
        EXPECT_EQ(rommErrorOf([&] { parseBody(body); }), unreadable) << body;
    }
    // Strict parsing still accepts blanks around the value; the array inside has one element.
    EXPECT_EQ(parseBody(" [1] ").size(), 1u);
}

using RommRequests = test::RommFixture;

TEST_F(RommRequests, CarryBasicAuthorisationThenAccept) {
    Settings::instance().set("ROMM.ServerURL", " romm.local:8080/ ");
    Settings::instance().set("ROMM.Username", "player");
    std::string why;
    // The password has outer blanks, a non-ASCII letter and a colon, so any trimming or escaping
    // on the way to the header would change the expected Base64 text.
    ASSERT_TRUE(credentials::write("romm", "password", std::string(" p\xC3\xA4ss:word "), why)) << why;

    const http::Request request = makeRequest("/api/platforms");
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, "http://romm.local:8080/api/platforms");
    EXPECT_EQ(request.timeoutSeconds, 30);
    EXPECT_TRUE(request.followRedirects);
    EXPECT_TRUE(request.body.empty());
    // The comparison covers the order of the headers as well as their values.
    const http::Headers expected = {{"Authorization", "Basic " + base64Encode("player: p\xC3\xA4ss:word ")},
                                    {"Accept", "application/json"}};
    EXPECT_EQ(request.headers, expected);
}

TEST_F(RommRequests, NeedAddressUserAndPassword) {
    const std::string missing = "ROMM server, username, or password is missing.";
    std::string why;
    // A password of one blank counts; a user name of one blank was stored empty by connect.
    ASSERT_TRUE(credentials::write("romm", "password", std::string(" "), why)) << why;
    Settings::instance().set("ROMM.ServerURL", "   ");
    Settings::instance().set("ROMM.Username", "player");
    EXPECT_FALSE(hasCredentials());
    EXPECT_EQ(rommErrorOf([] { makeRequest("/api/heartbeat"); }), missing);

    Settings::instance().set("ROMM.ServerURL", "host");
    EXPECT_TRUE(hasCredentials());
    // makeRequest only builds the request, so the made-up host is never contacted. Only the
    // address changed since the failure above, which shows that the one-blank password is
    // accepted.
    EXPECT_EQ(rommErrorOf([] { makeRequest("/api/heartbeat"); }), "<no error>");

    // The result is not checked; what matters is the user name left in the settings afterwards.
    connect("host", " ", "", why);
    EXPECT_EQ(username(), "");
    EXPECT_FALSE(hasCredentials());
    EXPECT_EQ(rommErrorOf([] { fetchJson("/api/heartbeat"); }), missing);
}

TEST_F(RommRequests, SignOutForgetsPasswordAndConnectionButKeepsTheRest) {
    signIn();
    // The server needs a platform to report, otherwise the empty list after signing out would
    // prove nothing.
    server.setPlatforms(nlohmann::json::array({test::FakeRommServer::platform(1, "SNES", "snes")}));
    std::string why;
    ASSERT_TRUE(refresh(why)) << why;
    ASSERT_TRUE(isConnected());
    Settings::instance().set("ROMM.PlatformLinks", {{"1", "snes9x"}});

    signOut();
    EXPECT_FALSE(isConnected());
    EXPECT_TRUE(platforms().empty());
    EXPECT_EQ(serverVersion(), "");
    EXPECT_EQ(password(), "");
    EXPECT_EQ(serverUrl(), server.url());
    EXPECT_EQ(username(), server.user());
    EXPECT_EQ(Settings::instance().get("ROMM.PlatformLinks"), nlohmann::json({{"1", "snes9x"}}));
    // Address and user name are still stored, as checked above, so the missing password alone
    // causes this message.
    EXPECT_EQ(rommErrorOf([] { fetchJson("/api/heartbeat"); }), "ROMM server, username, or password is missing.");
}

TEST(RommSettings, AddGamesNotOnPCIsABoolean) {
    // The text "true" is not a JSON boolean, so reading it gives the default, false.
    Settings::instance().set("ROMM.AddGamesNotOnPC", "true");
    EXPECT_FALSE(addGamesNotOnPC());
    setAddGamesNotOnPC(true);
    EXPECT_TRUE(addGamesNotOnPC());
    EXPECT_EQ(Settings::instance().get("ROMM.AddGamesNotOnPC"), nlohmann::json(true));
    setAddGamesNotOnPC(false);
    EXPECT_FALSE(addGamesNotOnPC());
}

// This variable tells the child process from an ordinary run, in which the test below is found as
// well but skips itself.
const char* const kNoKeyringFlag = "QUARN_TEST_ROMM_NO_KEYRING_CHILD";

// Runs in a process of its own whose session bus leads nowhere (started by the test below).
TEST(RommWithoutKeyring, ChildProcess) {
    if (!std::getenv(kNoKeyringFlag)) GTEST_SKIP() << "runs only inside the no-keyring child process";
    test::FakeRommServer server;
    std::string error;
    // Connecting fails at saving the password, yet the address stays stored, as checked below.
    // With address and user name present, makeRequest gets as far as the keyring and reports its
    // reason instead of a missing password.
    EXPECT_FALSE(connect(server.url(), server.user(), server.secret(), error));
    EXPECT_EQ(error.rfind("Could not save the secret in the system keyring", 0), 0u) << error;
    EXPECT_EQ(serverUrl(), server.url());
    EXPECT_FALSE(isConnected());
    const std::string reason = rommErrorOf([] { makeRequest("/api/heartbeat"); });
    EXPECT_EQ(reason.rfind("The system keyring is not available", 0), 0u) << reason;
    // Neither the failed connect nor makeRequest may have sent anything to the server.
    EXPECT_TRUE(server.requests().empty());
}

TEST(RommWithoutKeyring, ConnectAndRequestsNameTheKeyringsReason) {
    test::NoKeyringChild child;
    // The text must match the suite and test name above exactly, so renaming that test means
    // changing it here too. The child's log is printed when it fails, because its own failures are
    // not reported in this process.
    EXPECT_TRUE(child.run("RommWithoutKeyring.ChildProcess", kNoKeyringFlag)) << child.log();
}

}  // namespace
}  // namespace qn::romm
