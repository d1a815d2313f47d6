// The whole road of a relay stream: this test hosts with remote co-op (the real host and relay on
// their fixed ports; the network connector a stand-in that only reports a tunnel address) and runs
// the program as a headless guest that joins with the invite line: straight to the relay's port,
// and through a secure stand-in tunnel whose certificate must name the address in the line.
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "foundation/settings.h"
#include "foundation/text.h"
#include "streaming/guest/identity.h"
#include "streaming/guest/test_support/guest_live.h"
#include "streaming/guest/test_support/connect_proxy.h"
#include "streaming/guest/live/tls_proxy.h"
#include "streaming/host/local_addresses.h"
#include "streaming/host/relay/relay_record.h"

namespace qn::host::live {
namespace {

const char* const kInviteReady =
    "Send the invite line to your friends. Up to 7 can join with it. Leave Quarn open; when they join, launch the "
    "game.";
const char* const kPlaying = "Playing as Player 2 over remote co-op. I flips the picture. Esc leaves.";

class RelayEndToEnd : public LiveGuest {
protected:
    void SetUp() override {
        LiveGuest::SetUp();
        // The relay lists no addresses of this machine's network, so the guest asks nothing there.
        previousLister_ = setInterfaceLister([] { return std::vector<platform::NetworkInterface>{}; });
    }
    void TearDown() override {
        LiveGuest::TearDown();
        setInterfaceLister(previousLister_);
        Settings::instance().remove("Streaming.CloudflaredPath");
    }

    // Hosts with remote co-op; the connector stand-in reports a tunnel address at once. The
    // invite's code.
    std::string startRemoteCoop() {
        std::string code;
        startHost();
        const std::string connector = connectorFolder.file("cloudflared");
        test::writeTestFile(connector, "#!/bin/sh\necho 'INF |  https://abc-def.trycloudflare.com  |'\nexec sleep 600\n");
        ::chmod(connector.c_str(), 0755);
        Settings::instance().set("Streaming.CloudflaredPath", connector);
        std::string error;
        EXPECT_TRUE(startRelay(error)) << error;
        EXPECT_TRUE(recorder.waitFor(kInviteReady));
        const std::string line = relayStatus().inviteLine;
        return line.size() > 13 ? line.substr(7, 6) : "";
    }
    std::string joinedText() {
        return guest::deviceName() + " joined as Player 2 over remote co-op. Launch the game.";
    }

    test::TempDir connectorFolder{"quarn-connector"};

private:
    InterfaceLister previousLister_;
};

TEST_F(RelayEndToEnd, TheHeadlessGuestJoinsByInviteAndPlays) {
    ASSERT_TRUE(screen.running()) << screen.why();
    MovingScreen moving;
    ASSERT_TRUE(moving.drawn());
    const std::string code = startRemoteCoop();
    ASSERT_EQ(code.size(), 6u);

    const std::string picture = guestData.file("last.png");
    // The code as a player may type it: in lower case.
    const auto guest = startProgram("QUARN1 " + toLower(code) + " http://127.0.0.1:8787",
                                    {"--frames", "60", "--dump-frame", picture});
    ASSERT_TRUE(guest->started());
    EXPECT_TRUE(recorder.waitFor(joinedText()));
    EXPECT_TRUE(pads->waitForReports(1));  // the controller, through the relay
    const std::optional<int> exitCode = guest->wait(std::chrono::seconds(120));
    const std::string said = printed();
    ASSERT_TRUE(exitCode) << said;
    EXPECT_EQ(*exitCode, 0) << said;
    EXPECT_NE(said.find("Reaching your friend's PC\u2026\n"), std::string::npos) << said;
    EXPECT_NE(said.find(std::string(kPlaying) + "\n"), std::string::npos) << said;
    EXPECT_NE(said.find("Disconnected.\n"), std::string::npos) << said;
    expectQuadrants(picture);
    EXPECT_TRUE(recorder.waitFor(guest::deviceName() + " disconnected. Waiting for them to reconnect..."));
}

TEST_F(RelayEndToEnd, ThroughASecureTunnelTheCertificateMustNameTheAddress) {
    ASSERT_TRUE(screen.running()) << screen.why();
    MovingScreen moving;
    ASSERT_TRUE(moving.drawn());
    const std::string code = startRemoteCoop();
    ASSERT_EQ(code.size(), 6u);
    test::TempDir certificates;
    {
        const test::TestCertificates tunnel(certificates.path(), "tunnel", "DNS:localhost");
        test::TlsProxy proxy(tunnel, kRelayPort);
        ASSERT_TRUE(proxy.valid());
        const auto guest = startProgram("QUARN1 " + code + " https://localhost:" + std::to_string(proxy.port()),
                                        {"--frames", "30"}, {"SSL_CERT_FILE=" + tunnel.caFile});
        const std::optional<int> exitCode = guest->wait(std::chrono::seconds(120));
        const std::string said = printed();
        ASSERT_TRUE(exitCode) << said;
        EXPECT_EQ(*exitCode, 0) << said;
        EXPECT_NE(said.find(std::string(kPlaying) + "\n"), std::string::npos) << said;
        EXPECT_GE(proxy.handshakes(), 3);  // registration, redemption, WebSocket
        EXPECT_TRUE(recorder.waitFor(joinedText()));
    }
    {
        // Trusted, but made out for another name.
        const test::TestCertificates elsewhere(certificates.path(), "elsewhere", "DNS:relay.example");
        test::TlsProxy proxy(elsewhere, kRelayPort);
        ASSERT_TRUE(proxy.valid());
        const size_t joinsBefore = recorder.count(joinedText());
        const auto guest = startProgram("QUARN1 " + code + " https://localhost:" + std::to_string(proxy.port()), {},
                                        {"SSL_CERT_FILE=" + elsewhere.caFile});
        const std::optional<int> exitCode = guest->wait(std::chrono::seconds(60));
        const std::string said = printed();
        ASSERT_TRUE(exitCode) << said;
        EXPECT_EQ(*exitCode, 1) << said;
        EXPECT_NE(said.find("Could not reach your friend's PC. Check the invite line and that remote co-op is still "
                            "running.\n"),
                  std::string::npos)
            << said;
        EXPECT_GE(proxy.accepted(), 1);
        EXPECT_EQ(proxy.handshakes(), 0);  // nothing was sent, no WebSocket was opened
        EXPECT_EQ(recorder.count(joinedText()), joinsBefore);
        std::string log;
        readFile(guestData.file("quarn-guest.log"), log);
        EXPECT_NE(log.find("relay register failed: no answer (certificate is not for localhost)"), std::string::npos)
            << log;
    }
}

// Behind a network's web proxy the guest reaches the tunnel through it: the invite's requests and
// the WebSocket each ask the proxy for a tunnel to the address in the line.
TEST_F(RelayEndToEnd, ThroughTheSystemsProxy) {
    ASSERT_TRUE(screen.running()) << screen.why();
    MovingScreen moving;
    ASSERT_TRUE(moving.drawn());
    const std::string code = startRemoteCoop();
    ASSERT_EQ(code.size(), 6u);
    test::TempDir certificates;
    const test::TestCertificates tunnel(certificates.path(), "tunnel", "DNS:localhost");
    test::TlsProxy tunnelEnd(tunnel, kRelayPort);
    test::ConnectProxy proxy;
    ASSERT_TRUE(tunnelEnd.valid());
    ASSERT_TRUE(proxy.valid());
    const auto guest = startProgram("QUARN1 " + code + " https://localhost:" + std::to_string(tunnelEnd.port()),
                                    {"--frames", "30"},
                                    {"SSL_CERT_FILE=" + tunnel.caFile, "https_proxy=" + proxy.url(), "no_proxy=",
                                     "NO_PROXY="});
    const std::optional<int> exitCode = guest->wait(std::chrono::seconds(120));
    const std::string said = printed();
    ASSERT_TRUE(exitCode) << said;
    EXPECT_EQ(*exitCode, 0) << said;
    EXPECT_NE(said.find(std::string(kPlaying) + "\n"), std::string::npos) << said;
    // Registration, redemption and the WebSocket.
    EXPECT_GE(proxy.count("CONNECT localhost:" + std::to_string(tunnelEnd.port()) + " HTTP/1.1"), 3u);
    EXPECT_EQ(proxy.requests().size(), proxy.count("CONNECT localhost:" + std::to_string(tunnelEnd.port()) + " HTTP/1.1"));
    EXPECT_TRUE(recorder.waitFor(joinedText()));
}

}  // namespace
}  // namespace qn::host::live
