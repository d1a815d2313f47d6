// Guests' WebSocket sessions on the relay, spoken byte by byte from the guest's side.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "streaming/host/device_rights.h"
#include "streaming/host/media_keys.h"
#include "streaming/host/relay/relay_fanout.h"
#include "streaming/host/test_support/relay_test_support.h"
#include "streaming/net/media_key.h"
#include "streaming/net/pad_report.h"
#include "testing/eventually.h"
#include "testing/gate.h"
#include "testing/thread_count.h"

namespace qn::host::relay_test {
namespace {

using nlohmann::json;
using Event = net::WebSocketReader::Event;

class RelaySession : public RelayHost {
protected:
    void SetUp() override {
        RelayHost::SetUp();
        listen();
    }
    std::string session() {
        qn::MutexLock lock(relay->mutex);
        return relay->sessionId;
    }
    // Joins and says hello; the relay's answer.
    json joinAs(RawGuest& guest, const std::string& deviceId, json fields = json::object(),
                const char* from = "127.0.0.1") {
        EXPECT_TRUE(guest.join(port, session(), deviceId, from));
        guest.hello(deviceId, std::move(fields));
        return guest.nextJson();
    }
    int welcomedCount() { return relayStatus().guestCount; }
    // Waits until `count` welcomed guests are left.
    bool waitForWelcomed(int count) {
        return waitForGuests([&](const auto& guests) {
            return std::count_if(guests.begin(), guests.end(), [](const auto& g) { return g.second->welcomed; }) ==
                   count;
        });
    }
};

std::string padReport(uint8_t seat, uint32_t buttons) {
    uint8_t bytes[net::kPadReportSize];
    net::PadReport report;
    report.buttons = buttons;
    net::writePadReport(seat, report, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

TEST_F(RelaySession, UpgradesWithoutTheSessionOrADeviceAreClosedUnanswered) {
    const std::string id = session();
    std::string lower = id;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::vector<std::string> refused = {"sessionId=" + lower + "&deviceId=d", "sessionId=WRONG&deviceId=d",
                                              "deviceId=d", "sessionId=" + id, "sessionId=" + id + "&deviceId="};
    for (const std::string& query : refused) {
        RawGuest guest;
        EXPECT_EQ(guest.upgrade(port, query), "") << query;
        EXPECT_FALSE(guest.timedOut()) << query;  // closed at once, not left waiting
    }
    RawGuest guest;
    const std::string head = guest.upgrade(port, "sessionId=" + id + "&deviceId=d");
    EXPECT_EQ(head,
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

TEST_F(RelaySession, FramesInPiecesAreRead) {
    RawGuest guest;
    ASSERT_TRUE(guest.join(port, session(), "phone"));
    // A ping is answered with its payload, also between the pieces of a message.
    const std::string hello = relayMessage(net::kRelayJson, R"({"deviceId":"phone","type":"hello"})");
    guest.send(guestFrame(net::kWsBinary, hello.substr(0, 5), true, false));
    guest.send(guestFrame(net::kWsPing, "are you there"));
    guest.send(guestFrame(net::kWsContinuation, hello.substr(5, 10), true, false));
    guest.send(guestFrame(net::kWsContinuation, hello.substr(15), true, true));
    const RawGuest::Event pong = guest.next();
    EXPECT_EQ(pong.kind, Event::Pong);
    EXPECT_EQ(pong.payload, "are you there");
    EXPECT_EQ(guest.nextJson(), json::parse(R"({"seat":2,"type":"welcome"})"));

    // Text messages and malformed relay frames are ignored.
    RawGuest second;
    ASSERT_TRUE(second.join(port, session(), "tablet"));
    second.send(guestFrame(net::kWsText, R"({"deviceId":"tablet","type":"hello"})"));
    second.send(guestFrame(net::kWsBinary, "QNTL\x01\xff\xff\xff\x7f{}"));
    second.sendRelay(net::kRelayJson, "{not json");
    second.sendRelay(net::kRelayJson, R"({"deviceId":7,"type":"hello"})");
    second.sendRelay(net::kRelayJson, R"({"deviceId":"tablet","type":"hello"})");
    EXPECT_EQ(second.nextJson(), json::parse(R"({"seat":3,"type":"welcome"})"));
    EXPECT_TRUE(waitForStatus("Remote player joined as Player 3 over remote co-op. Launch the game."));
}

TEST_F(RelaySession, OversizedFramesAndMessagesEndTheSession) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> huge = {0x82, 0xFF, 0, 0, 0, 0, 0, 0x80, 0, 0x01};  // masked, 8 MiB + 1, no payload needed
    std::vector<uint8_t> pieces = guestFrame(net::kWsBinary, std::string(5u << 20, 'a'), true, false);
    const std::vector<uint8_t> rest = guestFrame(net::kWsContinuation, std::string(3u << 20, 'b'), true, false);
    pieces.insert(pieces.end(), rest.begin(), rest.end());
    const std::vector<uint8_t> more = guestFrame(net::kWsContinuation, std::string(1u << 20, 'c'), true, true);
    pieces.insert(pieces.end(), more.begin(), more.end());
    for (const Case& c : {Case{"one frame", huge}, Case{"one message in pieces", pieces}}) {
        RawGuest guest;
        ASSERT_TRUE(guest.join(port, session(), "big"));
        guest.send(c.bytes);
        EXPECT_TRUE(guest.closedSilently()) << c.what;
    }
    // Exactly 8 MiB in all is still a message.
    RawGuest guest;
    ASSERT_TRUE(guest.join(port, session(), "fits"));
    guest.send(guestFrame(net::kWsBinary, std::string(8u << 20, 'a')));
    guest.hello("fits");
    EXPECT_EQ(guest.nextJson()["type"], "welcome");
}

TEST_F(RelaySession, AnEighthGuestIsClosedAfterTheUpgrade) {
    std::vector<RawGuest> guests(7);
    for (size_t i = 0; i < guests.size(); ++i) ASSERT_TRUE(guests[i].join(port, session(), "g" + std::to_string(i)));
    RawGuest eighth;
    EXPECT_EQ(eighth.upgrade(port, "sessionId=" + session() + "&deviceId=g8").rfind("HTTP/1.1 101", 0), 0u);
    EXPECT_TRUE(eighth.closedSilently());
    // The seven are unaffected and may play.
    guests[0].hello("g0");
    EXPECT_EQ(guests[0].nextJson()["type"], "welcome");
}

TEST_F(RelaySession, HelloSeatsTheGuestUnlessTheSeatsOrTheIdAreTaken) {
    seatOnNetwork("lan-pc", 0);  // seat 2
    RawGuest lanIdGuest;
    EXPECT_EQ(joinAs(lanIdGuest, "lan-pc"),
              json::parse(R"({"error":"this device is in use from another address","type":"error"})"));
    RawGuest pcIdGuest;
    EXPECT_EQ(joinAs(pcIdGuest, "host-local")["error"], "invalid deviceId");
    lanIdGuest.socket.close();
    pcIdGuest.socket.close();
    ASSERT_TRUE(waitForGuests([](const auto& guests) { return guests.empty(); }));

    std::vector<RawGuest> guests(6);
    for (size_t i = 0; i < guests.size(); ++i) {
        const int seat = 8 - static_cast<int>(i);
        EXPECT_EQ(joinAs(guests[i], "r" + std::to_string(i), {{"preferredSeat", seat}})["seat"], seat);
    }
    EXPECT_EQ(seats(), "host-local:1 lan-pc:2 r5:3 r4:4 r3:5 r2:6 r1:7 r0:8");
    RawGuest late;
    ASSERT_TRUE(late.join(port, session(), "late"));  // the session is full, not the relay
    late.hello("late", {{"deviceName", "Lou"}});
    EXPECT_EQ(late.nextJson(),
              json::parse(R"({"error":"This session is full. Ask the host to free a player slot.","type":"error"})"));
    EXPECT_TRUE(waitForStatus("Lou could not join: every player slot is taken."));
    // The refused guest stays connected and may say hello again once a seat is free.
    removePlayer("lan-pc");
    late.hello("late", {{"deviceName", "Lou"}});
    EXPECT_EQ(late.nextJson(), json::parse(R"({"seat":2,"type":"welcome"})"));
    EXPECT_EQ(welcomedCount(), 7);
}

TEST_F(RelaySession, ControllerReportsCountOnlyAfterWelcomeAndDriveTheJoinSeat) {
    seatOnNetwork("lan-pc", 3);  // its pad comes first
    RawGuest guest;
    ASSERT_TRUE(guest.join(port, session(), "pad"));
    guest.sendRelay(net::kRelayPad, padReport(3, net::kPadA));  // before hello: ignored
    guest.hello("pad");
    EXPECT_EQ(guest.nextJson()["seat"], 2);
    ASSERT_TRUE(pads->waitFor([](const auto& plugged) { return plugged.size() == 2; }));
    EXPECT_EQ(pads->reportCount(), 0u);
    // Whatever seat byte it writes, the report drives the seat it joined on (serial 2).
    guest.sendRelay(net::kRelayPad, padReport(3, net::kPadA));
    guest.sendRelay(net::kRelayPad, padReport(3, net::kPadB).substr(0, 32));  // too short
    ASSERT_TRUE(pads->waitFor([](const auto& plugged) { return plugged.at(2).buttons == platform::kXboxA; }));
    EXPECT_EQ(pads->pads().at(1).buttons, 0);
    // After a swap the report follows the player to its new seat's pad.
    setDeviceSeat("pad", 3);
    guest.sendRelay(net::kRelayPad, padReport(0, net::kPadY));
    EXPECT_TRUE(pads->waitFor([](const auto& plugged) { return plugged.at(1).buttons == platform::kXboxY; }));
}

TEST_F(RelaySession, ASeatIsKeptEightSecondsForAReconnection) {
    RawGuest first, other;
    EXPECT_EQ(joinAs(first, "fox", {{"deviceName", "Fox"}})["seat"], 2);
    EXPECT_EQ(joinAs(other, "owl")["seat"], 3);
    first.socket.close();
    ASSERT_TRUE(waitForStatus("Fox disconnected. Waiting for them to reconnect..."));
    int64_t lastRaise = now.load();
    now += 7999;
    relayHostLoopTick(*relay, now.load(), lastRaise);
    EXPECT_EQ(seats(), "host-local:1 fox:2 owl:3");

    RawGuest back;
    EXPECT_EQ(joinAs(back, "fox", {{"preferredSeat", 5}})["seat"], 2);  // the same seat, no change for others
    // The player comes back once more before the connection it left behind is found dead.
    RawGuest again;
    EXPECT_EQ(joinAs(again, "fox")["seat"], 2);
    back.socket.close();
    ASSERT_TRUE(waitForWelcomed(2));
    now += 9000;
    relayHostLoopTick(*relay, now.load(), lastRaise);
    EXPECT_EQ(seats(), "host-local:1 fox:2 owl:3");

    again.socket.close();
    ASSERT_TRUE(waitForWelcomed(1));
    now += 7999;
    relayHostLoopTick(*relay, now.load(), lastRaise);
    EXPECT_EQ(seats(), "host-local:1 fox:2 owl:3");
    now += 1;
    relayHostLoopTick(*relay, now.load(), lastRaise);
    EXPECT_EQ(seats(), "host-local:1 owl:3");
    EXPECT_TRUE(pads->waitFor([](const auto& plugged) { return plugged.size() == 1; }));
}

// A player whose connection drops comes back at once from the same address: the old connection's
// end, coming between the new hello holding the device and welcoming the guest, leaves the hold to
// the new connection and frees no seat later.
TEST_F(RelaySession, TheEndOfADroppedConnectionLeavesTheComebackItsDevice) {
    qn::test::Gate held;
    std::atomic<int> hellos{0};
    relay->helloHeldHook = [&] {
        if (++hellos == 2) held.wait();
    };
    RawGuest dropped, back;
    EXPECT_EQ(joinAs(dropped, "fox")["seat"], 2);
    ASSERT_TRUE(back.join(port, session(), "fox"));
    back.hello("fox");
    ASSERT_TRUE(held.waitArrival());
    dropped.socket.close();
    const bool ended = waitForGuests([](const auto& guests) { return guests.size() == 1; });
    held.open();
    ASSERT_TRUE(ended);
    EXPECT_EQ(back.nextJson()["seat"], 2);

    {
        qn::MutexLock lock(host->stateMutex);
        ASSERT_TRUE(host->deviceAddresses.count("fox"));
        EXPECT_EQ(host->deviceAddresses.at("fox").address, "127.0.0.1");
    }
    // Another address still cannot take the id, and the seat outlasts the reconnection grace.
    RawGuest intruder;
    EXPECT_EQ(joinAs(intruder, "fox", json::object(), "127.0.0.2"),
              json::parse(R"({"error":"this device is in use from another address","type":"error"})"));
    int64_t lastRaise = now.load();
    now += kReconnectGraceMs + 1;
    relayHostLoopTick(*relay, now.load(), lastRaise);
    EXPECT_EQ(seats(), "host-local:1 fox:2");
}

// The session id lets a new device in only while the invite holds, and a player already playing
// through the relay back in after that.
TEST_F(RelaySession, TheSessionIdLetsNewDevicesInOnlyWhileTheInviteHolds) {
    RawGuest early;
    EXPECT_EQ(joinAs(early, "early")["seat"], 2);
    {
        qn::MutexLock lock(relay->mutex);  // as too many wrong codes do
        relay->inviteWithdrawn = true;
        relay->invites.clear();
    }
    RawGuest redeemedBefore;
    EXPECT_EQ(redeemedBefore.upgrade(port, "sessionId=" + session() + "&deviceId=late"), "");
    early.socket.close();
    ASSERT_TRUE(waitForWelcomed(0));
    RawGuest back;
    EXPECT_EQ(joinAs(back, "early")["seat"], 2);  // within its grace
    EXPECT_EQ(seats(), "host-local:1 early:2");

    {
        qn::MutexLock lock(relay->mutex);
        relay->inviteWithdrawn = false;
        relay->invites["NEW234"] = now.load() + 1;
    }
    RawGuest inTime;
    EXPECT_EQ(joinAs(inTime, "in-time")["seat"], 3);
    now += 2;  // the invite expired
    RawGuest tooLate;
    EXPECT_EQ(tooLate.upgrade(port, "sessionId=" + session() + "&deviceId=too-late"), "");
}

// A device id that a guest plays under is not another connection's to take while the guest is
// there; once it dropped, whoever comes back with the id takes the seat again.
TEST_F(RelaySession, AnotherAddressCannotTakeAPlayingGuestsId) {
    RawGuest player;
    EXPECT_EQ(joinAs(player, "fox")["seat"], 2);
    RawGuest intruder;
    EXPECT_EQ(joinAs(intruder, "fox", json::object(), "127.0.0.2"),
              json::parse(R"({"error":"this device is in use from another address","type":"error"})"));
    player.socket.close();
    ASSERT_TRUE(waitForGuests([](const auto& guests) {
        return std::none_of(guests.begin(), guests.end(), [](const auto& g) { return g.second->deviceId == "fox"; });
    }));
    RawGuest elsewhere;
    EXPECT_EQ(joinAs(elsewhere, "fox", json::object(), "127.0.0.2")["seat"], 2);
}

TEST_F(RelaySession, MediaPathsFollowTheGuestsWord) {
    RawGuest guest;
    EXPECT_EQ(joinAs(guest, "tv")["type"], "welcome");
    // What the guest receives before the pong to a ping it sends now: everything sent before the
    // ping has been handled by then.
    auto settle = [&] {
        std::vector<std::string> received;
        guest.send(guestFrame(net::kWsPing, "sync"));
        for (RawGuest::Event event = guest.next(); event.kind != Event::Pong && !event.closedByRelay;
             event = guest.next()) {
            received.push_back(event.payload);
        }
        return received;
    };
    auto broadcastBoth = [&](const std::string& label) {
        const std::string video = "QNV1" + label, audio = "QNA1" + label;
        relayBroadcast(*relay, net::kRelayVideo, reinterpret_cast<const uint8_t*>(video.data()), video.size(), true);
        relayBroadcast(*relay, net::kRelayAudio, reinterpret_cast<const uint8_t*>(audio.data()), audio.size(), false);
    };
    guest.sendJson({{"type", "videoPath"}, {"udp", true}});
    guest.sendJson({{"type", "audioPath"}, {"udp", true}});
    EXPECT_TRUE(settle().empty());
    broadcastBoth("a");
    host->media.keyframeWanted = false;
    host->media.lastKeyframeRequestMs = 0;
    guest.sendJson({{"type", "videoPath"}, {"udp", false}});  // back on the relay: starts at a keyframe
    EXPECT_TRUE(settle().empty());
    EXPECT_TRUE(host->media.keyframeWanted.load());
    broadcastBoth("b");
    EXPECT_EQ(settle(), std::vector<std::string>{relayMessage(net::kRelayVideo, "QNV1b")});
}

// A guest on this network takes its picture and sound from the host's own ports, with the key its
// welcome hands it; one through the connector gets neither.
TEST_F(RelaySession, SameNetworkGuestsMayTakePictureAndSoundOverUdp) {
    RawGuest lan, remote;
    const json welcome = joinAs(lan, "lan", {{"sameNetwork", true}}, "127.0.0.2");
    EXPECT_EQ(welcome["type"], "welcome");
    EXPECT_TRUE(admitMediaPeer(*host, "127.0.0.2"));
    ASSERT_TRUE(welcome.contains("mediaKey"));
    const auto key = net::readMediaKeyText(welcome["mediaKey"].get<std::string>());
    ASSERT_TRUE(key);
    const std::vector<uint8_t> keyed = net::withMediaKey(reinterpret_cast<const uint8_t*>("QNAS"), 4, key);
    {
        MutexLock lock(host->stateMutex);
        EXPECT_FALSE(judgeControlSender(*host, "127.0.0.2", keyed.data(), keyed.size()).owner.empty());
    }
    EXPECT_EQ(relayBitrateCap.load(), 0);  // a guest on this network needs no lower rate
    // Through the connector (which speaks from 127.0.0.1) there is no path back for UDP.
    const json tunnelled = joinAs(remote, "remote", {{"sameNetwork", true}});
    EXPECT_EQ(tunnelled["type"], "welcome");
    EXPECT_FALSE(tunnelled.contains("mediaKey"));
    EXPECT_FALSE(admitMediaPeer(*host, "127.0.0.1"));
    lan.socket.close();
    // Said once the guest's session has ended, its media path included.
    ASSERT_TRUE(waitForStatus("Remote player disconnected. Waiting for them to reconnect..."));
    EXPECT_EQ(welcomedCount(), 1);
    EXPECT_FALSE(admitMediaPeer(*host, "127.0.0.2"));
    MutexLock lock(host->stateMutex);
    EXPECT_TRUE(host->mediaKeys.empty());
}

TEST_F(RelaySession, EndingRemoteCoOpSeatsNoRelayPlayersAndTakesTheirPads) {
    seatOnNetwork("lan-pc", 0);
    RawGuest staying, dropped;
    EXPECT_EQ(joinAs(staying, "a")["seat"], 3);
    EXPECT_EQ(joinAs(dropped, "b")["seat"], 4);
    EXPECT_EQ(relayBitrateCap.load(), kRelayStartBitrate);
    dropped.socket.close();
    ASSERT_TRUE(waitForWelcomed(1));
    ASSERT_TRUE(pads->waitFor([](const auto& plugged) { return plugged.size() == 3; }));

    stopRelay();
    EXPECT_TRUE(staying.closedSilently());
    EXPECT_EQ(seats(), "host-local:1 lan-pc:2");
    EXPECT_EQ(pads->pads().size(), 1u);
    EXPECT_TRUE(waitForStatus("Remote co-op ended."));
    EXPECT_EQ(relayBitrateCap.load(), 0);
    EXPECT_FALSE(relayStatus().active);
}

TEST_F(RelaySession, FramesThatBreakTheProtocolCloseTheSessionWith1002) {
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
    };
    std::vector<uint8_t> reserved = guestFrame(net::kWsBinary, "QNTL");
    reserved[0] |= 0x40;  // RSV1, which no extension agreed to
    std::vector<uint8_t> interrupted = guestFrame(net::kWsBinary, "QNTL", true, false);
    const std::vector<uint8_t> newMessage = guestFrame(net::kWsText, "{}");
    interrupted.insert(interrupted.end(), newMessage.begin(), newMessage.end());
    const Case cases[] = {
        {"a ping of 200 bytes", guestFrame(net::kWsPing, std::string(200, 'p'))},
        {"a pong of 126 bytes", guestFrame(net::kWsPong, std::string(126, 'p'))},
        {"a ping in pieces", guestFrame(net::kWsPing, "half", true, false)},
        {"an unmasked frame", guestFrame(net::kWsBinary, "QNTL", false)},
        {"a reserved bit", reserved},
        {"a new message inside an unfinished one", interrupted},
        {"a continuation of nothing", guestFrame(net::kWsContinuation, "tail")},
        {"an opcode of no meaning", guestFrame(3, "?")},
    };
    for (const Case& c : cases) {
        RawGuest guest;
        ASSERT_TRUE(guest.join(port, session(), "rude"));
        guest.send(c.frame);
        const RawGuest::Event closing = guest.next();
        EXPECT_EQ(closing.opcode, net::kWsClose) << c.what;
        EXPECT_EQ(closing.payload, std::string("\x03\xea", 2)) << c.what;
        EXPECT_TRUE(guest.closedSilently()) << c.what;
    }
    // A ping of 125 bytes is answered with the same bytes.
    RawGuest guest;
    ASSERT_TRUE(guest.join(port, session(), "polite"));
    guest.send(guestFrame(net::kWsPing, std::string(125, 'q')));
    const RawGuest::Event pong = guest.next();
    EXPECT_EQ(pong.opcode, net::kWsPong);
    EXPECT_EQ(pong.payload, std::string(125, 'q'));
}

using RelayStop = RelayHost;

TEST_F(RelayStop, StopWithEveryPlaceTakenReturnsAtOnceAndLeavesNoThread) {
    const size_t before = qn::test::threadCount();
    listen();
    // Requests cut short from this PC (where the connector comes in) and from a second address,
    // and two guests in their sessions.
    std::vector<platform::Socket> held;
    const std::string head = "GET /hea";
    for (int i = 0; i < 30; ++i) {
        held.push_back(connectFrom(i < 22 ? "127.0.0.1" : "127.0.0.2", port));
        platform::sendAll(held.back(), head.data(), head.size());
    }
    std::string sessionId;
    {
        qn::MutexLock lock(relay->mutex);
        sessionId = relay->sessionId;
    }
    RawGuest first, second;
    ASSERT_TRUE(first.join(port, sessionId, "one"));
    ASSERT_TRUE(second.join(port, sessionId, "two"));
    // Counted once the relay's accept thread has taken each, of which the pool gives no notice.
    ASSERT_TRUE(qn::test::eventually([&] { return relay->connections.openCount() == 32; }));
    const auto began = std::chrono::steady_clock::now();
    stop();
    const auto took = std::chrono::steady_clock::now() - began;
    std::printf("stopping with every place taken took %.0f ms\n",
                std::chrono::duration<double, std::milli>(took).count());
    // Within the 2 s the connector is given to end, and nothing left behind.
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_EQ(qn::test::threadCount(), before);
    for (const platform::Socket& socket : held) {
        char byte;
        EXPECT_TRUE(platform::waitReadable(socket, 10000));
        EXPECT_EQ(platform::receiveSome(socket, &byte, 1), 0);
    }
    EXPECT_TRUE(first.closedSilently());
}

}  // namespace
}  // namespace qn::host::relay_test
