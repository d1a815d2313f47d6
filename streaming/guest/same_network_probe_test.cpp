/*
 * Runs the probe against real servers on the loopback address. Counting HTTP servers show which
 * addresses were asked and which answers were accepted, and a bare socket listener counts the
 * connections when the list is longer than the limit. The lists mostly pass through lanRelayList
 * first, so reading and probing are tested together.
 */
#include "streaming/guest/same_network_probe.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "streaming/guest/test_support/test_servers.h"

namespace qn::guest {
namespace {

// A health check that answers with the given body and counts the checks.
struct Health {
    httplib::Server server;
    // Atomic because the server's handler raises it while the test's own thread reads it.
    std::atomic<int> asked{0};
    explicit Health(const std::string& body) {
        server.Get("/health", [this, body](const httplib::Request&, httplib::Response& r) {
            ++asked;
            r.set_content(body, "application/json");
        });
    }
};

// Builds an answer around the list: a and b become "a","b", the comma depending on whether
// anything was written before. The addresses go in unescaped.
std::string answerListing(const std::vector<std::string>& addresses) {
    std::string list;
    for (const std::string& a : addresses) list += (list.empty() ? "\"" : ",\"") + a + "\"";
    return "{\"lanRelays\":[" + list + "],\"ok\":true,\"session\":{\"sessionId\":\"S\"}}";
}

TEST(SameNetworkProbe, TheListIsReadFromTheAnswerAsText) {
    // This answer is 11 bytes, just past the length check, so it is the search for the key that
    // ends it.
    EXPECT_EQ(lanRelayList("{\"ok\":true}"), std::vector<std::string>{});
    EXPECT_EQ(lanRelayList("{\"lanRelays\":[],\"ok\":true}"), std::vector<std::string>{});
    EXPECT_EQ(lanRelayList(""), std::vector<std::string>{});
    EXPECT_EQ(lanRelayList("{\"lanRelays\":[\"http://a:1\", 5, \"http://b:2\"]}"),
              (std::vector<std::string>{"http://a:1", "http://b:2"}));
    // The second text has no closing quote, so reading stops there and keeps what it already had.
    EXPECT_EQ(lanRelayList("{\"lanRelays\":[\"http://a:1\",\"unclosed]}"), std::vector<std::string>{"http://a:1"});
    EXPECT_EQ(lanRelayList("{\"lanRelays\":\"x\"}"), std::vector<std::string>{});
}

TEST(SameNetworkProbe, OnlyPlainAddressesThatAnswerAsTheRelayAreTaken) {
    Health relay("{\"ok\":true,\"service\":\"quarn-session\"}");
    Health other("{\"ok\":true,\"service\":\"something else\"}");
    test::Running runningRelay(relay.server), runningOther(other.server);
    const std::string relayAddress = "http://127.0.0.1:" + std::to_string(runningRelay.port());
    const std::string otherAddress = "http://127.0.0.1:" + std::to_string(runningOther.port());
    uint16_t closedPort;
    {
        // Port 0 lets the system pick a free port. The listener lives only in this block, so its
        // port is known but no longer served when it is probed.
        platform::Socket probe = platform::listenTcp("127.0.0.1", 0, 1);
        closedPort = platform::localAddress(probe).port;
    }
    std::atomic<bool> stop{false};

    RemoteInvite found;
    // A secure address is never asked.
    EXPECT_FALSE(probeSameNetworkRelays(lanRelayList(answerListing({"https://127.0.0.1:" +
                                                                    std::to_string(runningRelay.port())})),
                                        found, stop));
    // A count of zero shows the address was skipped before any request, not that a request to it
    // failed.
    EXPECT_EQ(relay.asked.load(), 0);
    // Only the second answers: it is taken, wherever it stands.
    EXPECT_TRUE(probeSameNetworkRelays(
        lanRelayList(answerListing({"http://127.0.0.1:" + std::to_string(closedPort), relayAddress})), found, stop));
    EXPECT_EQ(found.host, "127.0.0.1");
    EXPECT_EQ(found.port, runningRelay.port());
    EXPECT_FALSE(found.https);
    EXPECT_EQ(found.code, "");
    // A server that is not the relay is not taken.
    RemoteInvite none;
    EXPECT_FALSE(probeSameNetworkRelays({otherAddress}, none, stop));
    // One request arrived, so the refusal came from the body and not from a server out of reach.
    EXPECT_EQ(other.asked.load(), 1);
    EXPECT_EQ(none.port, 0);
}

TEST(SameNetworkProbe, AtMostSixteenAddressesAreAsked) {
    // The probes all connect at once: a listener with room for all of them, answered in turn.
    platform::Socket listener = platform::listenTcp("127.0.0.1", 0, 64);
    ASSERT_TRUE(listener.valid());
    std::atomic<int> asked{0};
    std::thread serve([&] {
        test::serverThreadIgnoresBrokenPipes();
        for (;;) {
            platform::Socket connection = platform::acceptTcp(listener);
            // The shutdown at the end of the test makes the accept fail, which ends this thread.
            if (!connection.valid()) return;
            test::readUntil(connection, "\r\n\r\n");
            ++asked;
            // The body is exactly 27 bytes, matching its Content-Length.
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Length: 27\r\nConnection: close\r\n\r\n{\"service\":\"quarn-session\"}";
            platform::sendAll(connection, answer.data(), answer.size());
        }
    });
    // Twenty equal addresses: duplicates are not merged, so 16 are asked and 4 are left out.
    const std::vector<std::string> many(20, "http://127.0.0.1:" + std::to_string(platform::localAddress(listener).port));
    RemoteInvite found;
    std::atomic<bool> stop{false};
    EXPECT_TRUE(probeSameNetworkRelays(many, found, stop));
    // The exact count holds because the probe waits for every thread even after one has won, and
    // each request is counted before its answer is sent.
    EXPECT_EQ(asked.load(), static_cast<int>(kMaxLanProbes));
    listener.shutdown();
    serve.join();
}

}  // namespace
}  // namespace qn::guest
