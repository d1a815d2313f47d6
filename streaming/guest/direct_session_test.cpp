#include "streaming/guest/direct_session.h"

#include <gtest/gtest.h>

#include "streaming/guest/test_support/fake_host.h"
#include "streaming/guest/identity.h"
#include "streaming/guest/invite_line.h"
#include "streaming/guest/json_text.h"
#include "streaming/guest/test_support/log_capture.h"
#include "streaming/guest/test_support/test_clock.h"
#include "streaming/guest/test_support/test_servers.h"
#include "streaming/net/audio_messages.h"
#include "streaming/net/media_key.h"
#include "testing/changes.h"
#include "testing/eventually.h"
#include "testing/refusing_tcp_port.h"

namespace qn::guest {
namespace {

// A guest joined to the fake host; the session's waits run on the manual clock. Its status texts
// are read back from the log, in order.
struct Session {
    test::LogCapture log;
    test::ManualClock time;
    test::FakeHost host;
    GuestApp app;
    std::atomic<int> ended{0};
    test::Changes notices;  // the notices to the window

    Session() {
        app.clock = time.clock();
        host.serve(app);
        app.postMessage = [this](GuestMessage m) {
            ended += m == GuestMessage::kSessionEnded;
            notices.changed();
        };
    }
    ~Session() {
        app.leave();
        app.postMessage = nullptr;
    }
    // Joins and waits until the session thread has said it ended.
    void run(int seatIndex = 0) {
        app.start("  127.0.0.1 ", seatIndex);
        ASSERT_TRUE(notices.waitUntil([&] { return ended.load() > 0; }));
        app.sessionEnded();
        EXPECT_EQ(ended.load(), 1);
    }
    bool shown(const std::string& text) { return log.has(text); }
};

const char* kWaiting = "Waiting for Pair on the host\u2026";

TEST(DirectSession, AnAlreadyPairedDeviceGoesStraightToTheStreamAndTheHostEndsIt) {
    Session s;
    s.host.pairAnswer = "{\"ok\":true,\"status\":\"paired\"}";
    s.host.endMarker = true;
    s.run();
    EXPECT_EQ(s.host.count("/quarn/v1/pair/status"), 1);
    EXPECT_FALSE(s.shown(kWaiting));
    EXPECT_TRUE(s.shown("Asking the host to pair\u2026"));
    EXPECT_TRUE(s.shown("Paired. Starting stream\u2026"));
    EXPECT_TRUE(s.shown("Playing as Player 2. I flips the picture. Esc leaves."));
    EXPECT_EQ(s.app.statusText(), "The host stopped the stream.");
    EXPECT_TRUE(s.app.hostStopped);
    EXPECT_TRUE(s.app.played);
    EXPECT_FALSE(s.app.playing);
    EXPECT_EQ(s.host.count("/quarn/v1/stream/stop"), 0);  // the host ended it: nothing to tell
    EXPECT_EQ(s.host.body("/quarn/v1/pair/request"),
              "{\"deviceId\":\"" + deviceId() + "\",\"deviceName\":\"" + escapeJson(deviceName()) +
                  "\",\"clientKind\":\"computerGuest\"}");
    EXPECT_EQ(s.host.requests()[1].method, "GET");
}

TEST(DirectSession, PairingThatEndsTheSession) {
    struct Case {
        int pairCode;
        std::string pairAnswer;
        std::vector<std::string> statuses;
        std::string text;
        int polls;
    };
    const Case cases[] = {
        {200, "{\"ok\":true,\"status\":\"pending\"}", {"pending", "denied"}, "The host denied pairing.", 2},
        // A request that stopped waiting is "unknown"; the host tells the asking device why, and
        // only a refusal is called one.
        {200, "{\"ok\":true,\"status\":\"pending\"}", {"pending", R"({"status":"unknown","reason":"refused"})"},
         "The host refused pairing.", 2},
        {200, "{\"ok\":true,\"status\":\"pending\"}", {"pending", "pending", R"({"status":"unknown","reason":"dropped"})"},
         "The host dropped the pairing request to make room for other devices. Join again to ask again.", 3},
        {200, "{\"ok\":true,\"status\":\"pending\"}", {R"({"status":"unknown","reason":"expired"})"},
         "The pairing request expired on the host. Join again to ask again.", 1},
        {200, "{\"ok\":true,\"status\":\"pending\"}", {"pending", "unknown"},
         "The host no longer has the pairing request. Join again to ask again.", 2},
        // Answers that are no pairing state are failed polls, not waiting: two in a row end it.
        {200, "{\"ok\":true,\"status\":\"pending\"}", {"pending", "", "pending", "", "garbled"},
         "The host stopped answering while waiting for Pair.", 5},
        {200, "{\"ok\":true,\"status\":\"pending\"}", {"pending"}, "Timed out waiting for the host to approve pairing.",
         300},
        {400, "{\"ok\":false,\"error\":\"deviceId required\"}", {}, "deviceId required.", 0},
        {409, "{\"ok\":false,\"error\":\"this device is in use from another address\"}", {},
         "This device is in use from another address.", 0},
        {403, "{}", {}, "Pairing was rejected.", 0},
    };
    for (const Case& c : cases) {
        Session s;
        s.host.pairCode = c.pairCode;
        s.host.pairAnswer = c.pairAnswer;
        s.host.pairStatuses = c.statuses;
        s.run();
        EXPECT_EQ(s.app.statusText(), c.text);
        EXPECT_EQ(s.host.count("/quarn/v1/pair/status"), c.polls) << c.text;
        EXPECT_EQ(s.host.count("/quarn/v1/stream/start"), 0);
        EXPECT_FALSE(s.app.played);
        if (c.polls == 300) {
            EXPECT_EQ(s.time.slept.load(), 300 * 1000);
        }
    }
}

// The host's reasons are phrases ("only on this PC"); the status line shows each as a sentence.
TEST(DirectSession, TheHostsReasonIsShownAsASentence) {
    const struct {
        std::string answer;
        std::string text;
    } cases[] = {
        {R"({"ok":false,"error":"this device is in use from another address"})",
         "This device is in use from another address."},
        {R"({"ok":false,"error":" only from the device's own address "})", "Only from the device's own address."},
        {R"({"ok":false,"error":"8 slots: this PC + up to 7 devices."})", "8 slots: this PC + up to 7 devices."},
        {R"({"ok":false,"error":"Seats are taken!"})", "Seats are taken!"},
        {R"({"ok":false,"error":"deviceId required"})", "deviceId required."},
        {R"({"ok":false,"error":"  "})", "Pairing was rejected."},
        {"", "Pairing was rejected."},
    };
    for (const auto& c : cases) EXPECT_EQ(hostRefusalText(c.answer, "Pairing was rejected."), c.text) << c.answer;
}

TEST(DirectSession, WhatAPairingPollSays) {
    struct Case {
        HttpResult answer;
        PairPoll expected;
    };
    const Case cases[] = {
        {{200, R"({"status":"paired"})", ""}, PairPoll::kPaired},
        {{200, R"({"status":"pending"})", ""}, PairPoll::kWaiting},
        {{200, R"({"status":"unknown","reason":"refused"})", ""}, PairPoll::kRefused},
        {{200, R"({"status":"unknown","reason":"dropped"})", ""}, PairPoll::kDropped},
        {{200, R"({"status":"unknown","reason":"expired"})", ""}, PairPoll::kExpired},
        {{200, R"({"status":"unknown","reason":"cancelled"})", ""}, PairPoll::kGone},
        {{200, R"({"status":"unknown"})", ""}, PairPoll::kGone},  // a host that does not say why
        {{200, R"({"status":"denied"})", ""}, PairPoll::kDenied},
        {{0, "", kNoAnswerText}, PairPoll::kFailed},  // no answer, as from a host that never ends it
        {{0, "", "Could not connect to host on port 28765"}, PairPoll::kFailed},  // refused
        // Nothing came back in time, or the connection broke first: the network may have lost it.
        {{0, "", "Could not connect to host on port 28765", false, true}, PairPoll::kLost},
        {{0, "", kNoAnswerText, true, true}, PairPoll::kLost},
        {{400, R"({"error":"invalid deviceId"})", ""}, PairPoll::kFailed},
        {{500, R"({"status":"pending"})", ""}, PairPoll::kFailed},
        {{200, "<html>", ""}, PairPoll::kFailed},
    };
    for (const Case& c : cases) EXPECT_EQ(readPairPoll(c.answer), c.expected) << c.answer.body << c.answer.error;
}

TEST(DirectSession, AHostThatCannotBeReachedIsNamedWithItsPort) {
    Session s;
    const test::RefusingTcpPort refusing;
    ASSERT_NE(refusing.port(), 0);
    s.app.ports.http = refusing.port();
    s.run();
    EXPECT_EQ(s.app.statusText(), "Could not connect to host on port " + std::to_string(s.app.ports.http));
}

// A stand-in on the host's port that closes the first `cutOffs` connections of a join step once
// it has read their request, as the host does when a lossy link held the request back past its
// wait, and answers the rest: paired at once, and every stream start refused with a reason.
class CuttingHost {
public:
    CuttingHost(std::string path, int cutOffs)
        : path_(std::move(path)), cutOffs_(cutOffs), server_([this](platform::Socket& s) { serve(s); }) {}
    uint16_t port() const { return server_.port(); }
    int asked() const { return asked_; }
    static constexpr const char* kRefusal = "No seat for this test.";

private:
    void serve(platform::Socket& s) {
        std::string request = test::readUntil(s, "\r\n\r\n");
        if (request.rfind("POST ", 0) == 0 && request.back() != '}') request += test::readUntil(s, "}");
        if (request.find(" " + path_ + " ") != std::string::npos && ++asked_ <= cutOffs_) return;
        const std::string body = request.find("/stream/start") != std::string::npos
                                     ? std::string("{\"ok\":false,\"error\":\"") + kRefusal + "\"}"
                                     : "{\"ok\":true,\"status\":\"paired\"}";
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        platform::sendAll(s, answer.data(), answer.size());
    }
    const std::string path_;
    const int cutOffs_;
    std::atomic<int> asked_{0};
    test::RawServer server_;
};

// Found on a link losing a tenth of its packets with 200 ms each way: the host closed the pairing
// request's connection while TCP still retransmitted the request, and the guest gave up the join
// with "Host did not answer". A join step the host cut off is asked again, a few times at most.
TEST(DirectSession, AJoinStepTheHostCutOffIsAskedAgain) {
    struct Case {
        const char* path;
        int cutOffs;
        int asked;  // times the step was asked
        bool answered;  // its answer came through in the end
    };
    for (const Case& c : {Case{"/quarn/v1/pair/request", 1, 2, true}, Case{"/quarn/v1/stream/start", 2, 3, true},
                          Case{"/quarn/v1/pair/request", 5, 3, false}}) {
        Session s;
        CuttingHost host(c.path, c.cutOffs);
        s.app.ports.http = host.port();
        s.run();
        EXPECT_EQ(host.asked(), c.asked) << c.path;
        const std::string said = s.app.statusText();
        if (c.answered) {
            EXPECT_EQ(said, CuttingHost::kRefusal) << c.path;
        } else {
            EXPECT_EQ(said, "Host did not answer on port " + std::to_string(host.port()) +
                                ". Is Quarn open to the Streaming tab, and is the host firewall allowing it?");
        }
    }
}

// A stand-in on the host's port whose pairing request waits and whose first `lost` status polls
// (all of them when negative) the network loses: the connection breaks before an answer. The
// polls after say the device is paired, and the stream start is refused with a reason.
class LosingHost {
public:
    explicit LosingHost(int lost) : lost_(lost), server_([this](platform::Socket& s) { serve(s); }) {}
    uint16_t port() const { return server_.port(); }
    int polls() const { return polls_; }
    static constexpr const char* kRefusal = "No seat for this test.";

private:
    void serve(platform::Socket& s) {
        std::string request = test::readUntil(s, "\r\n\r\n");
        if (request.rfind("POST ", 0) == 0 && request.back() != '}') request += test::readUntil(s, "}");
        std::string body = "{\"ok\":true,\"status\":\"pending\"}";
        if (request.find("/pair/status") != std::string::npos) {
            if (++polls_ <= lost_ || lost_ < 0) return;
            body = "{\"status\":\"paired\"}";
        } else if (request.find("/stream/start") != std::string::npos) {
            body = std::string("{\"ok\":false,\"error\":\"") + kRefusal + "\"}";
        }
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        platform::sendAll(s, answer.data(), answer.size());
    }
    const int lost_;
    std::atomic<int> polls_{0};
    test::RawServer server_;
};

// Found pairing through a link that lost a tenth of its packets with 200 ms each way: the guest
// gave up waiting for Pair ("The host stopped answering while waiting for Pair.") after two polls
// in a row were lost, although this PC had paired it. Polls the network loses end no wait: the
// guest asks again, waiting longer after each lost one, says the network is losing packets, and
// goes on once the host answers; or for as long as its request can wait on the host, and no longer.
TEST(DirectSession, PollsTheNetworkLosesDoNotEndTheWaitForPair) {
    struct Case {
        int lost;
        int polls;
        int64_t sleptMs;
        const char* text;
    };
    const Case cases[] = {
        {5, 6, 1000 + 2000 + 4000 + 5000 + 5000, LosingHost::kRefusal},
        {-1, 62, kPairRequestLifetimeMs, "Timed out waiting for the host to approve pairing."},
    };
    for (const Case& c : cases) {
        Session s;
        LosingHost host(c.lost);
        s.app.ports.http = host.port();
        s.run();
        EXPECT_EQ(s.app.statusText(), c.text) << c.lost;
        EXPECT_EQ(host.polls(), c.polls) << c.lost;
        EXPECT_EQ(s.time.slept.load(), c.sleptMs) << c.lost;
        EXPECT_TRUE(s.shown(kWaitingThroughLossText)) << c.lost;
        EXPECT_FALSE(s.shown(kHostStoppedAnsweringText)) << c.lost;
    }
    EXPECT_EQ(pairPollWaitMs(0), 1000);
    EXPECT_EQ(pairPollWaitMs(2), 2000);
    EXPECT_EQ(pairPollWaitMs(40), 5000);
}

TEST(DirectSession, StreamStartAnswers) {
    struct Case {
        int code;
        std::string answer;  // "{ports}" is replaced by the fake's own ports
        std::string text;    // the status once the start was read
        unsigned seat;
    };
    const Case cases[] = {
        {200, "{\"ok\": true, \"seat\": 12, {ports}}", "Playing as Player 8. I flips the picture. Esc leaves.", 8},
        {200, "{\"ok\":true,\"seat\":0,{ports}}", "Playing as Player 1. I flips the picture. Esc leaves.", 1},
        {409, "{\"ok\":false,\"error\":\"8 slots: this PC + up to 7 devices.\"}", "8 slots: this PC + up to 7 devices.",
         0},
        {200, "{\"ok\":false}", "Stream start failed.", 0},
        {500, "", "Stream start failed.", 0},
    };
    for (const Case& c : cases) {
        Session s;
        std::string answer = c.answer;
        const std::string ports = s.host.startAnswer.substr(s.host.startAnswer.find("\"videoPort\""));
        if (const size_t at = answer.find("{ports}"); at != std::string::npos) {
            answer.replace(at, 7, ports.substr(0, ports.size() - 1));
        }
        s.host.startCode = c.code;
        s.host.startAnswer = answer;
        s.run();
        EXPECT_TRUE(s.shown(c.text)) << c.answer;
        if (c.seat == 0) {
            EXPECT_FALSE(s.app.played);
            EXPECT_EQ(s.host.count("/quarn/v1/stream/stop"), 0);
            continue;
        }
        // The picture connection closes at once: the session ends and tells the host it left.
        EXPECT_EQ(s.app.seat.load(), c.seat);
        EXPECT_TRUE(s.shown("Video connection closed."));
        EXPECT_EQ(s.app.statusText(), "Disconnected.");
        EXPECT_EQ(s.host.body("/quarn/v1/stream/stop"), "{\"deviceId\":\"" + deviceId() + "\"}");
        // The controller went to the seat, the last report with everything let go.
        const auto reports = s.host.padReports();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back()[4], c.seat);
        uint8_t released[net::kPadReportSize];
        net::writePadReport(static_cast<uint8_t>(c.seat), PadReport{}, released);
        EXPECT_EQ(reports.back(), std::vector<uint8_t>(released, released + sizeof released));
    }
}

TEST(DirectSession, TheStreamStartNamesThePreferredSeatOnlyWhenThereIsOne) {
    EXPECT_EQ(streamStartBody("d\"1", "PC", 0),
              "{\"deviceId\":\"d\\\"1\",\"deviceName\":\"PC\",\"clientKind\":\"computerGuest\",\"width\":1920,"
              "\"height\":1080,\"fps\":60,\"takesMediaKey\":true,\"keysInput\":true}");
    EXPECT_EQ(streamStartBody("d1", "PC", 3),
              "{\"deviceId\":\"d1\",\"deviceName\":\"PC\",\"clientKind\":\"computerGuest\",\"width\":1920,"
              "\"height\":1080,\"fps\":60,\"takesMediaKey\":true,\"keysInput\":true,\"preferredSeat\":3}");
    Session s;
    s.host.endMarker = true;
    s.run(5);
    EXPECT_NE(s.host.body("/quarn/v1/stream/start").find(",\"preferredSeat\":5}"), std::string::npos);

    const StreamStart defaults = readStreamStart("{\"ok\":true}");
    EXPECT_EQ(defaults.seat, 2u);
    EXPECT_EQ(defaults.videoPort, 28766);
    EXPECT_EQ(defaults.audioTcpPort, 28769);
    EXPECT_EQ(defaults.inputPort, 28768);
    EXPECT_EQ(readStreamStart("{\"ok\":true,\"videoPort\":70000,\"inputPort\":-1}").videoPort, 28766);
}

// The key the stream start hands goes with every datagram to the host's picture and sound ports;
// from a host that hands none (or one that cannot be read) they go as they always did.
TEST(DirectSession, TheDatagramsToThePictureAndSoundPortsCarryTheKeyTheHostHanded) {
    const net::MediaKey key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (const std::string& handed : {std::string(",\"mediaKey\":\"") + net::mediaKeyText(key) + "\"",
                                     std::string(), std::string(",\"mediaKey\":\"not a key\"")}) {
        Session s;
        s.host.holdVideo = true;
        s.host.startAnswer.insert(s.host.startAnswer.size() - 1, handed);
        s.app.start("127.0.0.1", 0);
        // The picture's first subscription, and the sound's.
        std::vector<std::vector<uint8_t>> picture, sound;
        ASSERT_TRUE(test::eventually([&] {
            picture = s.host.pictureDatagrams();
            sound = s.host.soundDatagrams();
            return !picture.empty() && !sound.empty();
        })) << handed;
        s.app.leave();
        for (const std::vector<uint8_t>& datagram : picture) {
            const auto carried = net::carriedMediaKey(datagram.data(), datagram.size());
            EXPECT_EQ(carried, handed.find(net::mediaKeyText(key)) != std::string::npos ? std::optional(key)
                                                                                        : std::nullopt)
                << handed;
        }
        EXPECT_EQ(net::carriedMediaKey(sound[0].data(), sound[0].size()).has_value(),
                  handed.find(net::mediaKeyText(key)) != std::string::npos)
            << handed;
        EXPECT_EQ(net::datagramTag(sound[0].data(), sound[0].size()), net::kAudioSubscribeTag);
    }
}

TEST(DirectSession, LeavingWhileWaitingForApprovalEndsSilently) {
    Session s;
    s.host.pairStatuses = {"pending"};
    s.app.start("127.0.0.1", 0);
    ASSERT_TRUE(s.host.waitUntil([&] { return s.host.count("/quarn/v1/pair/status") >= 3; }));
    s.app.leave();
    EXPECT_EQ(s.ended.load(), 1);
    EXPECT_EQ(s.app.statusText(), kWaiting);
    EXPECT_EQ(s.host.count("/quarn/v1/stream/start"), 0);
}

TEST(DirectSession, JoinRefusesAnEmptyAddressAndUnreadableInviteLines) {
    struct Case {
        std::string text;
        std::string status;
    };
    const Case cases[] = {
        {"  \t ", kEmptyAddressText},
        {"http://192.168.1.20", kIncompleteInviteText},
        {"quarn1 abc", kIncompleteInviteText},
    };
    for (const Case& c : cases) {
        GuestApp app;
        app.start(c.text, 0);
        EXPECT_FALSE(app.inSession()) << c.text;
        EXPECT_EQ(app.statusText(), c.status) << c.text;
    }
}

TEST(DirectSession, TheStatusPollKeepsTheHostsBitrate) {
    Session s;
    std::atomic<bool> stop{false};
    std::thread poll([&] { runStatusPoll(s.app, "127.0.0.1", stop); });
    ASSERT_TRUE(s.host.waitUntil([&] { return s.host.count("/quarn/v1/status") >= 2; }));
    EXPECT_EQ(s.app.bitrateReportedAt.load(), 0u);
    s.host.setStatusAnswer("{\"bitrate\":7900000,\"targetBitrate\":8000000}");
    // A request that came after the change got the new answer; once the poll has ended, it has read it.
    const int before = s.host.count("/quarn/v1/status");
    ASSERT_TRUE(s.host.waitUntil([&] { return s.host.count("/quarn/v1/status") > before; }));
    stop = true;
    poll.join();
    EXPECT_NE(s.app.bitrateReportedAt.load(), 0u);
    EXPECT_EQ(s.app.hostBitrate.load(), 7900000);
    EXPECT_EQ(s.app.hostTargetBitrate.load(), 8000000);
}

}  // namespace
}  // namespace qn::guest
