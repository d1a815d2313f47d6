// A running host with remote co-op against another machine on its network that means harm: a
// second network namespace joined to the test's own by a veth pair plays it (10.77.0.2, and
// 10.77.0.3 as a second, honest machine). Each row is one way the machine tried to lock everyone
// out, take this PC's identity or act for another device, with what the host must do instead.
// Also here: answers over UDP leave from the host's address the guest used.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

#include "foundation/settings.h"
#include "streaming/host/host_sockets.h"
#include "streaming/host/live/live_host.h"
#include "streaming/host/relay.h"
#include "streaming/host/test_support/relay_test_support.h"
#include "streaming/net/audio_messages.h"
#include "streaming/net/datagram_tag.h"
#include "streaming/net/video_messages.h"
#include "testing/lan_machine.h"
#include "testing/temp_dir.h"

namespace qn::host::live {
namespace {

using nlohmann::json;
using test::LanMachine;

const char* const kWantsToPair = " wants to pair. Click Pair in Quarn > Streaming.";

std::string get(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

int statusOf(const std::string& answer) {
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

json bodyOf(const std::string& answer) {
    const size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? json() : json::parse(answer.substr(at + 4), nullptr, false);
}

class LanAttack : public LiveHost {
protected:
    void SetUp() override {
        LiveHost::SetUp();
        if (!lan.ready()) GTEST_SKIP() << "No second machine on a network of the test's own: " << lan.failure();
        ASSERT_NO_FATAL_FAILURE(startHost());
        host = runningHostRecord();
    }
    void TearDown() override {
        LiveHost::TearDown();
        Settings::instance().remove("Streaming.CloudflaredPath");
    }

    platform::Socket fromLan(const char* from, uint16_t port) {
        return platform::Socket(lan.connectToThisPc(from, port));
    }
    // The whole answer to one request the other machine sends.
    std::string exchangeFromLan(const char* from, const std::string& request, uint16_t port = kHttpPort) {
        platform::Socket socket = fromLan(from, port);
        EXPECT_TRUE(socket.valid());
        platform::sendAll(socket, request.data(), request.size());
        return readToEnd(socket);
    }
    // `count` connections from the other machine that each send the piece and then nothing.
    std::vector<platform::Socket> holdSlowConnections(uint16_t port, const std::string& piece, size_t count) {
        std::vector<platform::Socket> held;
        for (size_t i = 0; i < count; ++i) {
            held.push_back(fromLan(LanMachine::kAddress, port));
            EXPECT_TRUE(held.back().valid());
            platform::sendAll(held.back(), piece.data(), piece.size());
        }
        return held;
    }
    size_t postedCount(const std::string& suffix) {
        size_t count = 0;
        for (const std::string& line : recorder.statuses()) {
            count += line.size() >= suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0;
        }
        return count;
    }

    // Remote co-op with a stand-in for the network connector; the invite code once it is ready.
    std::string relayCode() {
        if (!relayStatus().active) {
            relay_test::useConnectorStandIn(connectorFolder,
                                            "echo 'INF |  https://lan-test.trycloudflare.com  |'\nexec sleep 600\n");
            std::string error;
            EXPECT_TRUE(startRelay(error)) << error;
            EXPECT_TRUE(recorder.waitUntil([] { return !relayStatus().inviteLine.empty(); }));
        }
        const std::string line = relayStatus().inviteLine;
        return line.size() >= 13 ? line.substr(7, 6) : "";
    }

    LanMachine lan;
    std::shared_ptr<Host> host;
    test::TempDir connectorFolder{"quarn-connector"};
};

TEST_F(LanAttack, AMachineOnTheNetworkCannotLockOthersOutTakeThisPcsIdOrActForOthers) {
    struct Case {
        const char* fault;
        std::function<void()> attackAndCheck;
    };
    const Case cases[] = {
        {"slow connections to the control port leave room for this PC",
         [&] {
             auto held = holdSlowConnections(kHttpPort, "GET /quarn/v1/status HTTP/1.1\r\nHost: x\r\n", 64);
             int answered = 0;
             for (int i = 0; i < 40; ++i) answered += statusOf(exchange(get("/quarn/v1/status"))) == 200;
             EXPECT_EQ(answered, 40);
             EXPECT_LE(host->httpConnections.openCountOf(LanMachine::kAddress), 8u);
             // The second machine still gets its own share.
             EXPECT_EQ(statusOf(exchangeFromLan(LanMachine::kSecondAddress, get("/quarn/v1/status"))), 200);
         }},
        {"slow connections to the relay, direct and tunnelled, leave room for the connector",
         [&] {
             relayCode();
             auto held = holdSlowConnections(kRelayPort, "GET /health HTTP/1.1\r\n", 64);
             // A client the connector brings in is held to the share of its own address.
             std::vector<platform::Socket> tunnelled;
             const std::string slowBody =
                 "POST /v1/session/redeem-invite HTTP/1.1\r\nCf-Connecting-IP: 203.0.113.9\r\n"
                 "Authorization: Bearer x\r\nContent-Length: 50\r\n\r\n{\"invite";
             for (int i = 0; i < 24; ++i) {
                 tunnelled.push_back(connectFrom("127.0.0.1", kRelayPort));
                 platform::sendAll(tunnelled.back(), slowBody.data(), slowBody.size());
             }
             std::shared_ptr<Relay> relay = host->currentRelay();
             ASSERT_TRUE(relay);
             // Counted once the relay's workers have read each header, of which the pool gives no notice.
             EXPECT_TRUE(test::eventually([&] { return relay->connections.openCountOf("203.0.113.9") == 8; }));
             int answered = 0;
             for (int i = 0; i < 30; ++i) answered += statusOf(exchange(get("/health"), kRelayPort)) == 200;
             EXPECT_EQ(answered, 30);
             EXPECT_LE(relay->connections.openCountOf(LanMachine::kAddress), 8u);
         }},
        {"a flood of made-up pairing requests neither crowds out a real device nor floods the status line",
         [&] {
             for (int i = 0; i < 40; ++i) {
                 const std::string body = R"({"deviceId":"junk-)" + std::to_string(i) + R"(","deviceName":"Junk )" +
                                          std::to_string(i) + R"("})";
                 EXPECT_EQ(statusOf(exchangeFromLan(LanMachine::kAddress, post("/quarn/v1/pair/request", body))), 200);
             }
             const std::string real = exchangeFromLan(LanMachine::kSecondAddress,
                                                      post("/quarn/v1/pair/request", R"({"deviceId":"real-laptop"})"));
             EXPECT_EQ(bodyOf(real)["status"], "pending") << real;
             EXPECT_EQ(postedCount(kWantsToPair), 4u);  // three of the junk, and the real one
             EXPECT_EQ(pendingPairRequests().size(), 4u);
             dismissPairRequest("real-laptop");
         }},
        {"this PC's own id is refused wherever a device names itself",
         [&] {
             for (const char* path : {"/quarn/v1/pair/request", "/quarn/v1/session/join", "/quarn/v1/stream/start"}) {
                 const std::string answer = exchangeFromLan(
                     LanMachine::kAddress, post(path, R"({"deviceId":"host-local","deviceName":"Living room"})"));
                 EXPECT_EQ(statusOf(answer), 400) << path;
                 EXPECT_EQ(bodyOf(answer)["error"], "invalid deviceId") << path;
             }
             for (const Device& pending : pendingPairRequests()) EXPECT_NE(pending.deviceId, "host-local");
             EXPECT_EQ(postedCount("Living room" + std::string(kWantsToPair)), 0u);
         }},
        {"a peer can neither remove another device's player nor refuse its pairing",
         [&] {
             {
                 std::lock_guard<std::mutex> lock(host->stateMutex);
                 host->paired["sofa"] = "Sofa PC";
             }
             EXPECT_EQ(statusOf(exchangeFromLan(LanMachine::kSecondAddress,
                                                post("/quarn/v1/stream/start", R"({"deviceId":"sofa"})"))),
                       200);
             const std::string leave =
                 exchangeFromLan(LanMachine::kAddress, post("/quarn/v1/session/leave", R"({"deviceId":"sofa"})"));
             EXPECT_EQ(statusOf(leave), 403) << leave;
             const std::vector<Player> seated = players();
             EXPECT_TRUE(std::any_of(seated.begin(), seated.end(), [](const Player& p) { return p.deviceId == "sofa"; }));

             exchangeFromLan(LanMachine::kSecondAddress, post("/quarn/v1/pair/request", R"({"deviceId":"shy"})"));
             EXPECT_EQ(statusOf(exchangeFromLan(LanMachine::kAddress,
                                                post("/quarn/v1/pair/deny", R"({"deviceId":"shy"})"))),
                       403);
             const std::vector<Device> pending = pendingPairRequests();
             EXPECT_TRUE(std::any_of(pending.begin(), pending.end(), [](const Device& d) { return d.deviceId == "shy"; }));
             // The device itself leaves from its own address.
             EXPECT_EQ(statusOf(exchangeFromLan(LanMachine::kSecondAddress,
                                                post("/quarn/v1/stream/stop", R"({"deviceId":"sofa"})"))),
                       200);
         }},
        {"a control frame over 125 bytes closes the relay session with 1002",
         [&] {
             const std::string invite = json{{"inviteCode", relayCode()}}.dump();
             const std::string redeemed = exchangeFromLan(
                 LanMachine::kAddress,
                 "POST /v1/session/redeem-invite HTTP/1.1\r\nAuthorization: Bearer x\r\nContent-Length: " +
                     std::to_string(invite.size()) + "\r\n\r\n" + invite,
                 kRelayPort);
             const json session = bodyOf(redeemed)["session"];
             ASSERT_TRUE(session.is_object()) << redeemed;
             relay_test::RawGuest guest;
             ASSERT_TRUE(guest.joinOn(fromLan(LanMachine::kAddress, kRelayPort), session["sessionId"].get<std::string>(), "pinger"));
             guest.send(relay_test::guestFrame(net::kWsPing, std::string(200, 'p')));
             const relay_test::RawGuest::Event closing = guest.next();
             EXPECT_EQ(closing.opcode, net::kWsClose);
             EXPECT_EQ(closing.payload, std::string("\x03\xea", 2));
             EXPECT_TRUE(guest.closedSilently());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        c.attackAndCheck();
    }
}

// A guest that reached the host by a second address of it hears only that address: the host's
// answers, picture and sound leave from there.
TEST_F(LiveHost, UdpAnswersLeaveFromTheAddressTheGuestUsed) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    {
        std::shared_ptr<Host> host = runningHostRecord();
        std::lock_guard<std::mutex> lock(host->stateMutex);
        host->paired["two-address"] = "Guest";
    }
    // The guest reaches 127.0.0.2 and speaks from 127.0.0.1, as loopback does.
    ASSERT_EQ(statusOf(exchange(post("/quarn/v1/stream/start", R"({"deviceId":"two-address"})"))), 200);
    struct Case {
        uint16_t port;
        std::vector<uint8_t> subscription;
        uint32_t answerTag;
    };
    const auto audio = net::tagOnlyMessage(net::kAudioSubscribeTag);
    const auto video = net::makeVideoSubscription(false);
    const Case cases[] = {
        {kAudioUdpPort, {audio.begin(), audio.end()}, net::kAudioPacketTag},
        {kVideoUdpPort, {video.begin(), video.end()}, net::kVideoSubscribedTag},
    };
    for (const Case& c : cases) {
        platform::Socket guest = platform::connectUdp("127.0.0.2", c.port);
        ASSERT_TRUE(guest.valid());
        ASSERT_TRUE(platform::sendDatagram(guest, c.subscription.data(), c.subscription.size()));
        uint8_t buffer[2048];
        ASSERT_TRUE(platform::waitReadable(guest, 10000)) << c.port;
        const long size = platform::receiveDatagram(guest, buffer, sizeof buffer);
        EXPECT_EQ(net::datagramTag(buffer, size > 0 ? static_cast<size_t>(size) : 0), c.answerTag) << c.port;
    }
}

}  // namespace
}  // namespace qn::host::live
