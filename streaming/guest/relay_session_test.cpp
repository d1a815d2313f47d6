/*
 * Runs whole relay sessions against a scripted fake relay on the loopback address and checks what
 * each side saw: HTTP requests, WebSocket upgrades, messages, controller frames, status lines and
 * log. A test first sets the relay's answers or its per-connection script, then joins, waits for
 * an observable event, and only then compares. The session runs on its own threads, so those waits
 * are what puts the checks in order. Most tests use a clock they control, so pauses and the
 * watchdog are checked by amount; the request timeout test and one of the leaving cases spend real
 * time.
 */
#include "streaming/guest/relay_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "streaming/guest/identity.h"
#include "streaming/guest/test_support/invite_join.h"
#include "streaming/net/audio_messages.h"
#include "testing/changes.h"

namespace qn::guest {
namespace {

using Connection = test::FakeRelay::Connection;
using RelayJoin = test::InviteJoin;

// Goes out as a text message, the one carrier in which the handler looks for relay_ready; the
// guest answers it with its hello.
const char* kReady = "{\"type\":\"relay_ready\"}";
// Goes out inside a relay frame. It has no mediaKey, so welcome() leaves the stream key as it was.
const char* kWelcome = "{\"seat\":2,\"type\":\"welcome\"}";
// Has to match, character for character, the status welcome() builds for seat 2. One test below
// also uses it to tell the joins that succeed from those that time out.
const char* kPlaying = "Playing as Player 2 over remote co-op. I flips the picture. Esc leaves.";

std::string idText() { return deviceId(); }

TEST(RelaySession, JoinsByInviteSaysHelloAndPlays) {
    RelayJoin s;
    s.join(3);
    // The input thread sends nothing until `welcomed` is set, and welcome() stores the seat before
    // that, so a first pad means the seat below is settled.
    ASSERT_TRUE(s.relay.waitUntil([&] { return s.relay.pads() > 0; }));
    EXPECT_TRUE(s.app.playing);
    // The guest asked for seat 3 and the welcome gave 2: the host's answer wins over the
    // preference.
    EXPECT_EQ(s.app.seat.load(), 2u);

    const std::string id = idText(), name = deviceName();
    const auto requests = s.relay.requests();
    // Registration comes first, because joinRelay redeems only after a 2xx answer to it.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method + " " + requests[0].target, "POST /v1/auth/register-device");
    EXPECT_EQ(requests[0].body, "{\"deviceId\":\"" + id + "\",\"deviceName\":\"" + name + "\",\"role\":\"guest\"}");
    EXPECT_EQ(requests[0].authorization, "Bearer ops:ruler#plume.notes");
    EXPECT_EQ(requests[1].method + " " + requests[1].target, "POST /v1/session/redeem-invite");
    EXPECT_EQ(requests[1].body,
              "{\"inviteCode\":\"ABCD23\",\"deviceId\":\"" + id + "\",\"deviceName\":\"" + name + "\"}");
    EXPECT_EQ(requests[1].authorization, "Bearer ops:ruler#plume.notes");
    EXPECT_EQ(s.relay.upgrades(),
              std::vector<std::string>{"/v1/ws?deviceId=" + id + "&sessionId=SESSION-1&mode=relay"});
    // The hello is the only message: both UDP flags are false at the welcome, so no path message
    // follows it. Off the host's network the hello also leaves out takesMediaKey.
    EXPECT_EQ(s.relay.messages(), std::vector<std::string>{"{\"type\":\"hello\",\"deviceId\":\"" + id +
                                                           "\",\"deviceName\":\"" + name +
                                                           "\",\"preferredSeat\":3,\"sameNetwork\":false}"});
    // The controller goes out as a kind 4 frame carrying the seat.
    const std::string pad = s.relay.lastPad();
    ASSERT_EQ(pad.size(), 33u);
    EXPECT_EQ(pad.substr(0, 4), "QNG1");
    // The byte after the four-letter tag is the seat from the welcome, 2, not the preferred 3.
    EXPECT_EQ(pad[4], 2);

    // The log is read after leaving, so that the closing "Disconnected." is already in it.
    s.app.leave();
    std::vector<std::string> said = s.log.lines();
    // How the picture threads were raised is said once, when the first of them runs.
    std::erase_if(said, [](const std::string& line) { return line.rfind("picture threads: ", 0) == 0; });
    const std::vector<std::string> expected = {"Reaching your friend's PC\u2026", "relay connected",
                                               "Connected. Waiting for the host to start the picture\u2026", kPlaying,
                                               "Disconnected."};
    EXPECT_EQ(said, expected);
    EXPECT_FALSE(s.app.inSession());
}

TEST(RelaySession, RegistrationAndRedeemFailuresAreExplained) {
    // Listening on port 0 lets the system pick a free port. The listener is gone at the end of the
    // block, so a connection to that port finds nobody.
    uint16_t closedPort;
    {
        platform::Socket probe = platform::listenTcp("127.0.0.1", 0, 1);
        closedPort = platform::localAddress(probe).port;
    }
    struct Case {
        int registerStatus;
        int redeemStatus;
        std::string redeemBody;
        std::string line;  // empty: the fake relay's own line
        // How far the join got, as the fake relay counts it: 0 when the line points elsewhere, 1
        // when registration is refused, 2 once the redeem was sent.
        size_t requests;
        std::string status;
    };
    // The 404 row shows that this status is judged before the body: its "error" text is not
    // repeated to the player. The last row is a 200 without a sessionId, which counts as a failure
    // too and, having no error text, gets the general sentence.
    const Case cases[] = {
        {200, 200, "", "QUARN1 ABCD23 http://127.0.0.1:" + std::to_string(closedPort), 0,
         "Could not reach your friend's PC. Check the invite line and that remote co-op is still running."},
        {500, 200, "", "", 1, "The invite address answered with HTTP 500. Ask your friend for a new invite line."},
        {200, 404, "{\"error\":\"invalid or expired invite\",\"ok\":false}", "", 2,
         "That invite has expired or ended. Ask your friend to start remote co-op again and send a new line."},
        {200, 403, "{\"error\":\"missing bearer token\",\"ok\":false}", "", 2,
         "The host refused: missing bearer token"},
        // A remote text is shown as it stands, never read as a format.
        {200, 429, "{\"error\":\"100% of %s tries\",\"ok\":false}", "", 2, "The host refused: 100% of %s tries"},
        {200, 200, "{\"ok\":true,\"session\":{}}", "", 2,
         "That invite was not accepted. Ask your friend for a new invite line."},
    };
    for (const Case& c : cases) {
        RelayJoin s;
        s.relay.registerStatus = c.registerStatus;
        s.relay.redeemStatus = c.redeemStatus;
        s.relay.redeemBody = c.redeemBody;
        s.join(0, c.line);
        ASSERT_TRUE(s.notices.waitUntil([&] { return s.ended.load() > 0; })) << c.status;
        s.app.sessionEnded();
        EXPECT_FALSE(s.app.inSession());
        EXPECT_EQ(s.app.statusText(), c.status);
        EXPECT_EQ(s.relay.requests().size(), c.requests) << c.status;
        EXPECT_TRUE(s.relay.upgrades().empty()) << c.status;
        // A join that fails posts its end once and returns before any media or input thread is
        // started.
        EXPECT_EQ(s.ended.load(), 1) << c.status;
    }
}

// A relay reached through the network connector on a slow link may take most of its 20 s to
// answer register or redeem; one that never answers is given up on after those 20 s. The cases
// wait real seconds, so they run side by side: the test takes about 20 s, not their sum.
TEST(RelaySession, TheRelaysRequestsEachWaitTwentySeconds) {
    using Clock = std::chrono::steady_clock;
    // 15 s stays inside the 20 s limit and 60 s is far beyond it, so in the second case the guest
    // gives up long before the relay would answer.
    constexpr int kSlow = 15000;
    constexpr int kNever = 60000;
    struct Case {
        int registerDelayMs;
        int redeemDelayMs;
        std::string status;
    };
    // Each row delays one request only, which shows that both have the full limit. The two
    // timeouts differ in their text because joinRelay reports a failed registration itself and
    // leaves a failed redeem to redeemFailureText.
    const Case cases[] = {
        {kSlow, 0, kPlaying},
        {0, kSlow, kPlaying},
        {kNever, 0, "Could not reach your friend's PC. Check the invite line and that remote co-op is still running."},
        {0, kNever, "Your friend's PC did not answer. Check that remote co-op is still running there."},
    };
    // Held by pointer, so a session that is already running stays where it is when the vector
    // grows.
    std::vector<std::unique_ptr<RelayJoin>> joins;
    // Taken before the first join, so the time measured from here can't be shorter than the wait
    // of any one request.
    const Clock::time_point start = Clock::now();
    for (const Case& c : cases) {
        joins.push_back(std::make_unique<RelayJoin>());
        joins.back()->relay.registerDelayMs = c.registerDelayMs;
        joins.back()->relay.redeemDelayMs = c.redeemDelayMs;
        joins.back()->join();
    }
    for (size_t i = 0; i < joins.size(); ++i) {
        RelayJoin& s = *joins[i];
        const Case& c = cases[i];
        // welcome() posts kSessionEnded as well, after setting the playing status, so this wait
        // ends for the joins that play as well as for those that time out.
        ASSERT_TRUE(s.notices.waitUntil([&] { return s.ended.load() > 0; }, std::chrono::seconds(60))) << i;
        EXPECT_EQ(s.app.statusText(), c.status) << i;
        // A session that plays is still running, so the checks of an ended one don't apply to it.
        if (c.status == kPlaying) continue;
        EXPECT_GE(s.firstEnd - start, std::chrono::milliseconds(kRelayRequestTimeoutMs)) << i;
        s.app.sessionEnded();
        EXPECT_FALSE(s.app.inSession()) << i;
        EXPECT_TRUE(s.relay.upgrades().empty()) << i;
    }
}

TEST(RelaySession, AnUpgradeRefusedThreeTimesEndsTheSessionAfterTwoWaits) {
    RelayJoin s;
    // A refused upgrade counts as a drop like a lost connection: serveRelayConnection returns the
    // reason and the handler's counter goes up.
    s.relay.upgradeStatus = [](int) { return 403; };
    s.join();
    s.finish();
    // Without a welcome the third drop reaches kDropsBeforeWelcome.
    EXPECT_EQ(s.relay.upgrades().size(), 3u);
    // The pause after drop n is 4 * n steps of 100 ms: 400 ms after the first and 800 ms after the
    // second. The third drop fails the session before any pause.
    EXPECT_EQ(s.time.waited.load(), 400 + 800);
    EXPECT_EQ(s.app.statusText(),
              "Could not reach the host (the relay answered HTTP 403). Check the invite line and try again.");
    EXPECT_EQ(s.log.count("relay dropped: the relay answered HTTP 403"), 3);
    EXPECT_EQ(s.log.count("Connection dropped. Reconnecting\u2026"), 2);
    EXPECT_TRUE(s.app.failed);
    // endRelaySession writes "Disconnected." only when the session has not failed, so the reason
    // stays on the status line.
    EXPECT_FALSE(s.log.has("Disconnected."));
}

TEST(RelaySession, ADropWhilePlayingReconnectsAndAnnouncesTheDirectPaths) {
    RelayJoin s;
    // `attempt` counts connections from 0. Returning from the script ends the connection, while
    // drain() keeps it open.
    s.relay.script = [&](int attempt, Connection& guest) {
        guest.sendText(kReady);
        if (guest.nextJson().empty()) return;
        guest.sendJson(kWelcome);
        if (attempt > 0) return guest.drain();
        // Playing; meanwhile picture and sound have gone over to UDP. Then the connection drops.
        guest.waitForPad();
        // No UDP runs in this test; the flags are set by hand because welcome() reads them on the
        // next connection to decide which paths to announce.
        s.app.videoUdp = true;
        s.app.audioUdp = true;
    };
    s.join();
    // The four are the hello of each connection, then the video and the audio path after the
    // second welcome.
    ASSERT_TRUE(s.relay.waitUntil([&] { return s.relay.messages().size() == 4; }));
    ASSERT_TRUE(s.log.waitUntil([&] { return s.log.count(kPlaying) == 2; }));  // said after the paths
    const std::vector<std::string> messages = s.relay.messages();
    EXPECT_EQ(messages[2], "{\"type\":\"videoPath\",\"udp\":true}");
    EXPECT_EQ(messages[3], "{\"type\":\"audioPath\",\"udp\":true}");
    EXPECT_EQ(s.relay.upgrades().size(), 2u);
    // The first welcome left the count of drops at 0, so this is drop 1 and its pause is 4 * 100
    // ms.
    EXPECT_EQ(s.time.waited.load(), 400);
    // This is the text used when the socket gives no reason of its own.
    EXPECT_TRUE(s.log.has("relay dropped: connection closed"));
    EXPECT_EQ(s.log.count("Connection dropped. Reconnecting\u2026"), 1);
    EXPECT_EQ(s.log.count(kPlaying), 2);
    EXPECT_EQ(s.app.statusText(), kPlaying);
    EXPECT_TRUE(s.app.playing);
}

TEST(RelaySession, WithoutAWelcomeTheWatchdogEndsItAndNoDisconnectFollows) {
    RelayJoin s;
    s.relay.script = [](int, Connection& guest) {
        guest.sendText(kReady);
        guest.drain();
    };
    s.join();
    // The clock may only move once the hello is out. The "Waiting for the host" status is set just
    // before the hello, so from here on it can't overwrite the watchdog's text.
    ASSERT_TRUE(s.relay.waitUntil([&] { return s.relay.messages().size() == 1; }));  // the hello
    // The watchdog fires when more than kRelayWatchdogMs has passed, not at exactly that time,
    // hence the extra millisecond.
    s.time.now += kRelayWatchdogMs + 1;
    s.finish();
    EXPECT_EQ(s.app.statusText(), "The host did not answer. Make sure remote co-op is still running on the host.");
    EXPECT_TRUE(s.app.failed);
    EXPECT_FALSE(s.log.has("Disconnected."));
    EXPECT_EQ(s.relay.upgrades().size(), 1u);
}

TEST(RelaySession, PingsAreEchoedAndFramesGoWhereTheyBelong) {
    RelayJoin s;
    // -1 means the script has not got that far; the later values are the number of sound openings
    // seen at each point.
    std::atomic<int> openedAfterShortSound{-1}, openedAfterSound{-1}, openedWhileDirect{-1};
    test::Changes scripted;
    const std::vector<uint8_t> samples(1920, 0);
    const std::vector<uint8_t> packet = net::makeAudioPacket(samples.data(), samples.size());
    std::string otherRate(packet.begin(), packet.end());
    // The rate is stored low byte first: 0xAC44 is 44100. Playing this packet would need a
    // different output, so a copy that wrongly got through would show up as another opening.
    otherRate[8] = static_cast<char>(0x44);  // 44100 Hz
    otherRate[9] = static_cast<char>(0xAC);
    s.relay.script = [&](int, Connection& guest) {
        guest.sendText(kReady);
        guest.nextJson();
        guest.sendJson(kWelcome);
        // The "t" is a bare number with a fraction; the pong must carry it back as the text 123.5,
        // not as a converted number.
        guest.sendJson("{\"bitrate\":5000000,\"t\":123.5,\"targetBitrate\":8000000,\"type\":\"ping\"}");
        guest.nextJson();
        // JSON only counts in its own carrier: a welcome as text and a ping as text do nothing.
        guest.sendText("{\"seat\":5,\"type\":\"welcome\"}");
        guest.sendText("{\"t\":1,\"type\":\"ping\"}");
        // Ten bytes are less than an audio header, so the handler drops the frame before it
        // reaches the player.
        guest.sendFrame(net::kRelayAudio, std::string(packet.begin(), packet.begin() + 10));
        guest.send(net::kWsBinary, "QNTX" + std::string(20, '\0'));
        // The explicit 11 keeps the zero bytes, at which a plain C string would end: four letters,
        // a kind byte, four bytes of length and a payload of two.
        guest.send(net::kWsBinary, std::string("QNTL\x01\xff\0\0\0{}", 11));  // length beyond the message
        guest.sendJson("{\"t\":\"abc\",\"type\":\"ping\"}");
        guest.nextJson();  // everything before the ping was handled by now
        openedAfterShortSound = s.soundOpened.load();
        guest.sendFrame(net::kRelayAudio, std::string(packet.begin(), packet.end()));
        guest.sendJson("{\"type\":\"ping\"}");
        guest.nextJson();
        // The pong only shows that the packet was handed to the player; the output may open a
        // little later, so that is waited for separately.
        s.soundOpenings.waitUntil([&] { return s.soundOpened.load() > 0; });
        openedAfterSound = s.soundOpened.load();
        s.app.audioDirect = true;  // sound comes straight from the host: the relay's copy is dropped
        guest.sendFrame(net::kRelayAudio, otherRate);
        guest.sendJson("{\"t\":7,\"type\":\"ping\"}");
        guest.nextJson();
        openedWhileDirect = s.soundOpened.load();
        scripted.changed();
        guest.drain();
    };
    s.join();
    // This value is written last, so once it is no longer -1 the other two are in as well.
    ASSERT_TRUE(scripted.waitUntil([&] { return openedWhileDirect.load() >= 0; }));
    // The first entry is the hello, taken as it came. The ping sent as text would have added a
    // pong with "t" 1 to this list.
    const std::vector<std::string> expected = {
        s.relay.messages()[0], "{\"type\":\"pong\",\"t\":123.5}", "{\"type\":\"pong\",\"t\":\"abc\"}",
        "{\"type\":\"pong\",\"t\":0}", "{\"type\":\"pong\",\"t\":7}"};
    EXPECT_EQ(s.relay.messages(), expected);
    EXPECT_EQ(s.app.hostBitrate.load(), 5000000);
    EXPECT_EQ(s.app.hostTargetBitrate.load(), 8000000);
    EXPECT_EQ(s.app.bitrateReportedAt.load(), static_cast<uint64_t>(s.time.now.load()));
    // Still 2, so the welcome for seat 5 that came as text was ignored.
    EXPECT_EQ(s.app.seat.load(), 2u);
    EXPECT_EQ(openedAfterShortSound.load(), 0);
    EXPECT_EQ(openedAfterSound.load(), 1);
    EXPECT_EQ(openedWhileDirect.load(), 1);
}

TEST(RelaySession, AnErrorFromTheRelayEndsTheSessionWithItsText) {
    struct Case {
        std::string error;
        std::string status;
    };
    const Case cases[] = {
        // The relay writes its keys in order, so the text comes first.
        {"{\"error\":\"This session is full. Ask the host to free a player slot.\",\"type\":\"error\"}",
         "This session is full. Ask the host to free a player slot."},
        // The host's own refusal, a phrase, as a sentence.
        {"{\"error\":\"this device is in use from another address\",\"type\":\"error\"}",
         "This device is in use from another address."},
        // With "type" first, the first quoted error is the type's value, which has no text.
        {"{\"type\":\"error\",\"error\":\"Seats are taken\"}", "The host rejected the join."},
    };
    for (const Case& c : cases) {
        RelayJoin s;
        // The error takes the place of the welcome, as when the host turns a guest away after its
        // hello.
        s.relay.script = [&](int, Connection& guest) {
            guest.sendText(kReady);
            guest.nextJson();
            guest.sendJson(c.error);
            guest.drain();
        };
        s.join();
        s.finish();
        EXPECT_EQ(s.app.statusText(), c.status);
        EXPECT_TRUE(s.app.failed);
        EXPECT_FALSE(s.log.has("Disconnected."));
        // A refusal ends the session at once; it isn't retried like a dropped connection.
        EXPECT_EQ(s.relay.upgrades().size(), 1u);
    }
}

TEST(RelaySession, LeavingEndsAPendingRequestTheProbeOrTheWaitAtOnce) {
    using std::chrono::steady_clock;
    {
        RelayJoin s;
        // The registration is received but not answered, so the guest is inside its first HTTP
        // request when it leaves.
        s.relay.holdRequests = true;
        s.join();
        ASSERT_TRUE(s.relay.waitUntil([&] { return s.relay.requests().size() == 1; }));
        const auto before = steady_clock::now();
        s.app.leave();
        // The request would otherwise wait its 20 s for the answer.
        EXPECT_LT(steady_clock::now() - before, std::chrono::milliseconds(kRelayRequestTimeoutMs / 2));
        EXPECT_EQ(s.app.statusText(), "Disconnected.");
        EXPECT_EQ(s.ended.load(), 1);
    }
    {
        RelayJoin s;
        std::atomic<bool> asked{false};
        test::Changes asking;
        // Accepts the local network probe and says nothing, which holds the guest in
        // findSameNetworkRelay until it leaves.
        test::RawServer silent([&](platform::Socket& socket) {
            asked = true;
            asking.changed();
            test::readUntil(socket, "never", 30000);
        });
        s.relay.redeemBody = "{\"lanRelays\":[\"http://127.0.0.1:" + std::to_string(silent.port()) +
                             "\"],\"ok\":true,\"session\":{\"sessionId\":\"S\"}}";
        s.join();
        ASSERT_TRUE(asking.waitUntil([&] { return asked.load(); }));
        s.app.leave();
        EXPECT_EQ(s.app.statusText(), "Disconnected.");
        // joinRelay doesn't check for leaving after the probe, so the session goes on to its
        // media, but the connection loop sees stopRequested before it opens a socket.
        // "Disconnected." then comes from endRelaySession.
        EXPECT_TRUE(s.relay.upgrades().empty());
    }
    {
        RelayJoin s;
        s.app.clock = steadyGuestClock();  // the wait between attempts really waits
        s.relay.upgradeStatus = [](int) { return 403; };
        s.join();
        // This status is set just before the pause, so leaving now falls into the 400 ms wait
        // after the first drop.
        ASSERT_TRUE(s.log.waitUntil([&] { return s.log.has("Connection dropped. Reconnecting\u2026"); }));
        s.app.leave();
        EXPECT_EQ(s.app.statusText(), "Disconnected.");
        EXPECT_EQ(s.relay.upgrades().size(), 1u);
        EXPECT_FALSE(s.app.failed);
    }
}

// A relay that answers on the local network carries the session in place of the tunnel, and the
// picture and sound are asked for straight from its address.
TEST(RelaySession, OnTheHostsNetworkTheLocalRelayIsUsedAndMediaComeByUdp) {
    RelayJoin s;
    test::FakeRelay local;
    uint16_t closedPort;
    {
        platform::Socket probe = platform::listenTcp("127.0.0.1", 0, 1);
        closedPort = platform::localAddress(probe).port;
    }
    const std::string localPort = std::to_string(local.port());
    // The usable address comes last, behind an https one and a port nobody listens on, so the
    // guest has to get past both to find it.
    s.relay.redeemBody = "{\"lanRelays\":[\"https://127.0.0.1:" + localPort + "\",\"http://127.0.0.1:" +
                         std::to_string(closedPort) + "\",\"http://127.0.0.1:" + localPort +
                         "\"],\"ok\":true,\"session\":{\"sessionId\":\"S-2\"}}";
    // These sockets play the host's media ports. They are bound before the join, so the guest's
    // first datagrams find them ready.
    platform::Socket video = platform::bindUdp("127.0.0.1", 0);
    platform::Socket sound = platform::bindUdp("127.0.0.1", 0);
    s.app.ports.videoDatagram = platform::localAddress(video).port;
    s.app.ports.audioDatagram = platform::localAddress(sound).port;
    s.join(0);
    ASSERT_TRUE(local.waitUntil([&] { return local.pads() > 0; }));
    // The invite's relay only served the registration and the redeem; the WebSocket went to the
    // local one.
    EXPECT_TRUE(s.relay.upgrades().empty());
    ASSERT_EQ(local.upgrades().size(), 1u);
    // The session id was handed out by the invite's relay and is presented to the local one.
    EXPECT_NE(local.upgrades()[0].find("sessionId=S-2"), std::string::npos);
    ASSERT_EQ(local.requests().size(), 1u);  // the health check, never the secure address
    EXPECT_EQ(local.requests()[0].target, "/health");
    EXPECT_NE(local.messages()[0].find("\"sameNetwork\":true"), std::string::npos);
    EXPECT_TRUE(s.log.has("Remote co-op on the host's network (127.0.0.1)"));
    {
        // joinRelay writes lanRelayHost under this lock from the session's thread, so reading it
        // takes the lock too.
        MutexLock lock(s.app.statusLock);
        EXPECT_EQ(s.app.lanRelayHost, "127.0.0.1");
    }
    // The guest speaks first on both ports once it is welcomed. The tags differ, so swapped ports
    // would show here.
    for (platform::Socket* socket : {&video, &sound}) {
        ASSERT_TRUE(platform::waitReadable(*socket, 10000));
        char datagram[64];
        const long n = platform::receiveFrom(*socket, datagram, sizeof datagram, nullptr);
        ASSERT_GE(n, 4);
        EXPECT_EQ(std::string(datagram, 4), socket == &video ? "QNVS" : "QNAS");
    }
}

}  // namespace
}  // namespace qn::guest
