// The relay's HTTP endpoints, its media fan-out with the queue and rate caps, and the host loop.
#include <gtest/gtest.h>

#include <httplib.h>
#include <sys/socket.h>

#include <functional>
#include <set>

#include "streaming/host/relay/relay_fanout.h"
#include "streaming/host/relay/relay_guest.h"
#include "streaming/host/relay/relay_http.h"
#include "streaming/host/relay/relay_tunnel.h"
#include "streaming/host/test_support/relay_test_support.h"

namespace qn::host::relay_test {
namespace {

using nlohmann::json;

TEST(RelayTexts, TunnelAddressIsTheHttpsTextBeforeTheSuffix) {
    struct Case {
        std::string output;
        std::optional<std::string> address;
    };
    const std::string suffix = ".trycloudflare.com";
    const Case cases[] = {
        {"INF |  https://abc-def.trycloudflare.com  |\n", "https://abc-def.trycloudflare.com"},
        {"see https://x.example then https://a-b.trycloudflare.com", "https://a-b.trycloudflare.com"},
        {"api.trycloudflare.com failed; https://late.trycloudflare.com", std::nullopt},  // first occurrence only
        {"starting tunnel...", std::nullopt},
        {"http://abc.trycloudflare.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(tunnelAddress(c.output, suffix), c.address) << c.output;
    EXPECT_EQ(tunnelAddress("https://x.tunnel.test/", ".tunnel.test"), "https://x.tunnel.test");
}

TEST(RelayTexts, InviteCodesUseTheUnambiguousAlphabet) {
    const std::string alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        const std::string code = newInviteCode();
        ASSERT_EQ(code.size(), 6u);
        EXPECT_EQ(code.find_first_not_of(alphabet), std::string::npos) << code;
        seen.insert(code);
    }
    EXPECT_GT(seen.size(), 490u);
}

TEST(RelayTexts, LanRelaysAreTheAddressesOfTheAddressLine) {
    struct Case {
        std::string line;
        std::vector<std::string> relays;
    };
    const Case cases[] = {
        {"192.168.1.5 (Tailscale 100.101.2.3)", {"http://192.168.1.5:8787", "http://100.101.2.3:8787"}},
        {"100.101.2.3", {"http://100.101.2.3:8787"}},
        {"this PC", {}},
        {"1.2.3.4.5 and .1.2.3 and 10.0.0", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(lanRelayAddresses(c.line), c.relays) << c.line;
}

TEST(RelayTexts, RateCutsAndRaises) {
    struct Case {
        int32_t cap, target, cut, raised;
    };
    const Case cases[] = {
        {4000000, 8000000, 2800000, 4400000},
        {2000000, 8000000, 1500000, 2200000},
        {1500000, 1600000, 1500000, 1600000},
        {100000000, 100000000, 70000000, 100000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cutRelayBitrate(c.cap), c.cut) << c.cap;
        EXPECT_EQ(raisedRelayBitrate(c.cap, c.target), c.raised) << c.cap;
    }
}

// The labels of what waits in a guest's queue: "video:<first 3 bytes>", "audio", or a JSON type.
std::vector<std::string> labels(net::WebSocketReader& reader) {
    std::vector<std::string> out;
    while (reader.next() == net::WebSocketReader::Event::Message) {
        const auto& bytes = reader.payload();
        auto frame = net::readRelayFrame(bytes.data(), bytes.size());
        if (!frame) continue;
        const std::string payload(reinterpret_cast<const char*>(frame->payload), frame->size);
        if (frame->kind == net::kRelayVideo) out.push_back("video:" + payload.substr(0, 3));
        if (frame->kind == net::kRelayAudio) out.push_back("audio");
        if (frame->kind == net::kRelayJson) out.push_back(json::parse(payload)["type"].get<std::string>());
    }
    return out;
}

std::vector<std::string> queued(RelayGuest& guest) {
    net::WebSocketReader reader;
    qn::MutexLock lock(guest.sendMutex);
    for (const auto& frame : guest.sendQueue) reader.feed(frame->data(), frame->size());
    return labels(reader);
}

class RelayFanOut : public RelayHost {
protected:
    void media(int kind, const std::string& label, bool keyframe, size_t size = 100) {
        std::string payload = label;
        payload.resize(std::max(size, label.size()), '.');
        relayBroadcastAt(*relay, kind, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), keyframe,
                         now.load());
    }
};

TEST_F(RelayFanOut, TheRateIsCutOnOverflowAndRaisedSlowly) {
    auto slow = standIn(true);
    slow->queuedBytes = kRelayQueueCap + 1;  // the guest's path is full
    relayBitrateCap.store(4000000);
    int64_t lastRaise = now.load();
    const int64_t start = now.load();
    struct Step {
        int64_t at;  // ms after the start
        bool overflow;  // else a host loop tick
        int32_t cap;
    };
    const Step steps[] = {
        {0, true, 2800000},     {300, true, 2800000},   {600, true, 1960000},   {1200, true, 1500000},
        {1800, true, 1500000},  {6300, false, 1500000},  // 4.5 s after the cut
        {6801, false, 1650000}, {11000, false, 1650000}, {11802, false, 1815000}, {16803, false, 1900000},
        {21804, false, 1900000},
    };
    targetBitrate.store(1900000);
    for (const Step& step : steps) {
        now = start + step.at;
        if (step.overflow) {
            media(net::kRelayVideo, "key", true);  // only a keyframe can reach a guest that waits for one
        } else {
            relayHostLoopTick(*relay, now.load(), lastRaise);
        }
        EXPECT_EQ(relayBitrateCap.load(), step.cap) << "at " << step.at;
    }
    EXPECT_EQ(queued(*slow), std::vector<std::string>(6, "ping"));  // no picture, only pings
}

TEST_F(RelayFanOut, GuestsOnUdpPathsMissThatKindAndEveryWelcomedGuestIsPinged) {
    auto videoUdp = standIn(true);
    videoUdp->videoOverUdp = true;
    auto audioUdp = standIn(true);
    audioUdp->audioOverUdp = true;
    auto relayed = standIn(true);
    auto waiting = standIn(false);  // connected but not welcomed
    media(net::kRelayVideo, "key", true);
    media(net::kRelayAudio, "snd", false);
    int64_t lastRaise = now.load();
    relayHostLoopTick(*relay, now.load(), lastRaise);
    EXPECT_EQ(queued(*videoUdp), (std::vector<std::string>{"audio", "ping"}));
    EXPECT_EQ(queued(*audioUdp), (std::vector<std::string>{"video:key", "ping"}));
    EXPECT_EQ(queued(*relayed), (std::vector<std::string>{"video:key", "audio", "ping"}));
    EXPECT_TRUE(queued(*waiting).empty());
}

// A picture or sound for seven guests is framed once: every queue holds the same buffer.
TEST_F(RelayFanOut, GuestsShareOneFramedPictureAndSound) {
    std::vector<std::shared_ptr<RelayGuest>> guests;
    for (int i = 0; i < 7; ++i) guests.push_back(standIn(true));
    media(net::kRelayVideo, "key", true, 20000);
    media(net::kRelayAudio, "snd", false);
    std::set<const std::vector<uint8_t>*> buffers;
    for (const auto& guest : guests) {
        qn::MutexLock lock(guest->sendMutex);
        ASSERT_EQ(guest->sendQueue.size(), 2u);
        for (const auto& frame : guest->sendQueue) {
            buffers.insert(frame.get());
            EXPECT_EQ(frame.use_count(), 7);  // the seven queues and nothing else
        }
    }
    EXPECT_EQ(buffers.size(), 2u);
}

TEST_F(RelayFanOut, PingsCarryRatesOnceMeasuredAndStopWithoutGuests) {
    auto guest = standIn(true);
    int64_t lastRaise = now.load();
    auto lastPing = [&] {
        qn::MutexLock lock(guest->sendMutex);
        const auto& frame = *guest->sendQueue.back();
        const std::string text(frame.begin() + 2 + 9, frame.end());  // WebSocket and relay headers
        return json::parse(text);
    };
    struct Case {
        int32_t measured, cap;
        json ping;
    };
    const Case cases[] = {
        {0, 4000000, {{"t", 10000000.0}, {"type", "ping"}}},
        {5000000, 4000000, {{"bitrate", 5000000}, {"t", 10000000.0}, {"targetBitrate", 4000000}, {"type", "ping"}}},
        {5000000, 0, {{"bitrate", 5000000}, {"t", 10000000.0}, {"targetBitrate", 8000000}, {"type", "ping"}}},
    };
    for (const Case& c : cases) {
        host->media.measuredBitrate = c.measured;
        relayBitrateCap = c.cap;
        relayHostLoopTick(*relay, now.load(), lastRaise);
        EXPECT_EQ(lastPing(), c.ping);
    }
    {
        qn::MutexLock lock(relay->mutex);
        guest->welcomed = false;
    }
    relayBitrateCap = 4000000;
    relayHostLoopTick(*relay, now.load(), lastRaise);
    EXPECT_EQ(queued(*guest).size(), 3u);
    EXPECT_EQ(relayBitrateCap.load(), 0);
}

// A guest that stops reading: its picture stops once more than 1,000,000 bytes wait, its sound is
// dropped, pings still queue, and the picture resumes at a keyframe after it caught up.
TEST_F(RelayFanOut, AGuestThatStopsReadingLosesMediaButNotMessages) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    platform::Socket far(pair[1]);
    auto guest = std::make_shared<RelayGuest>();
    guest->socket = std::make_shared<platform::Socket>(pair[0]);
    guest->id = 1;
    guest->welcomed = true;
    {
        qn::MutexLock lock(relay->mutex);
        relay->guests[1] = guest;
    }
    // While nothing is taken off the queue (its writer is not running yet) every frame counts.
    media(net::kRelayVideo, "k00", true, 100000);
    const int sent = 10;  // 10 frames of 100,019 bytes pass 1,000,000
    for (int i = 1; i < sent; ++i) media(net::kRelayVideo, "d" + std::to_string(10 + i), false, 100000);
    EXPECT_EQ(guest->queuedBytes, 10u * 100019u);
    media(net::kRelayVideo, "x01", false, 100000);  // over the cap: dropped
    media(net::kRelayAudio, "snd", false);  // dropped as well
    sendGuestJson(*guest, R"({"type":"ping"})");  // messages are never dropped
    guest->writer = std::thread(writeGuest, guest);

    net::WebSocketReader reader;
    std::vector<std::string> received;
    // Reads what the guest is sent until `done` holds (or nothing comes for 10 s).
    auto readUntil = [&](const std::function<bool()>& done) {
        char buffer[65536];
        while (!done() && platform::waitReadable(far, 10000)) {
            const long got = platform::receiveSome(far, buffer, sizeof buffer);
            if (got <= 0) return;
            reader.feed(buffer, static_cast<size_t>(got));
            for (const std::string& label : labels(reader)) received.push_back(label);
        }
    };
    readUntil([&] { return !received.empty() && received.back() == "ping"; });
    ASSERT_EQ(received.size(), static_cast<size_t>(sent) + 1);
    EXPECT_EQ(received.front(), "video:k00");
    EXPECT_EQ(received[received.size() - 2], "video:d" + std::to_string(9 + sent));
    {
        qn::MutexLock lock(guest->sendMutex);
        ASSERT_TRUE(lock.waitFor(guest->sendSignal, std::chrono::seconds(20), [&] { return guest->queuedBytes == 0; }));
    }

    media(net::kRelayVideo, "x02", false);  // caught up, but still waiting for a keyframe
    media(net::kRelayVideo, "k03", true);
    media(net::kRelayVideo, "d04", false);
    received.clear();
    readUntil([&] { return received.size() >= 2; });
    EXPECT_EQ(received, (std::vector<std::string>{"video:k03", "video:d04"}));
    endGuestSession(*relay, guest);
}

class RelayHttp : public RelayHost {
protected:
    void SetUp() override {
        RelayHost::SetUp();
        listen();
        qn::MutexLock lock(relay->mutex);
        relay->invites["ABC234"] = now.load() + kInviteLifetimeMs;
    }
    // The status and body of a redemption of `code` by the client the connector names.
    std::pair<int, json> redeem(const std::string& code, const std::string& client = "203.0.113.9") {
        httplib::Client http("127.0.0.1", port);
        auto answer = http.Post("/v1/session/redeem-invite",
                                {{"Authorization", "Bearer token"}, {"Cf-Connecting-IP", client}},
                                json{{"inviteCode", code}, {"deviceId", "d"}}.dump(), "application/json");
        if (!answer) return {0, nullptr};
        return {answer->status, json::parse(answer->body, nullptr, false)};
    }
    std::string sessionId() {
        qn::MutexLock lock(relay->mutex);
        return relay->sessionId;
    }
};

TEST_F(RelayHttp, EndpointsAnswerAsGuestsExpect) {
    httplib::Client http("127.0.0.1", port);
    struct Case {
        std::string method, path;
        httplib::Headers headers;
        int status;
        json body;
    };
    const httplib::Headers bearer = {{"Authorization", "Bearer "}};  // an empty token is fine
    const Case cases[] = {
        {"GET", "/health", {}, 200, {{"ok", true}, {"service", "quarn-session"}}},
        {"POST", "/v1/auth/register-device", {}, 403, {{"error", "missing bearer token"}, {"ok", false}}},
        {"POST", "/v1/auth/register-device", {{"Authorization", "Basic x"}}, 403,
         {{"error", "missing bearer token"}, {"ok", false}}},
        {"POST", "/v1/auth/register-device", bearer, 200, {{"ok", true}}},
        {"GET", "/v1/auth/register-device", bearer, 404, {{"error", "not found"}, {"ok", false}}},
        {"POST", "/health", bearer, 404, {{"error", "not found"}, {"ok", false}}},
    };
    for (const Case& c : cases) {
        auto answer = c.method == "GET" ? http.Get(c.path, c.headers)
                                        : http.Post(c.path, c.headers, R"({"deviceId":"d","role":"guest"})",
                                                    "application/json");
        ASSERT_TRUE(answer) << c.method << " " << c.path;
        EXPECT_EQ(answer->status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(json::parse(answer->body), c.body) << c.method << " " << c.path;
        EXPECT_EQ(answer->get_header_value("Connection"), "close");
    }

    const auto [status, body] = redeem("abc234");  // typed in lower case
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, (json{{"lanRelays", lanRelayAddresses(localAddresses())},
                          {"ok", true},
                          {"session", {{"sessionId", sessionId()}}}}));
    now += 31 * 60 * 1000;
    EXPECT_EQ(redeem("ABC234"), (std::pair<int, json>{404, {{"error", "invalid or expired invite"}, {"ok", false}}}));
}

TEST_F(RelayHttp, GuessingIsHeldOffPerClientAndAFloodWithdrawsTheInvite) {
    for (int i = 0; i < kMaxWrongCodesPerMinute; ++i) EXPECT_EQ(redeem("WRONG1", "203.0.113.7").first, 404);
    const auto [status, body] = redeem("ABC234", "203.0.113.7");
    EXPECT_EQ(status, 429);
    EXPECT_EQ(body, (json{{"error", "too many attempts"}, {"ok", false}}));
    EXPECT_EQ(redeem("ABC234", "203.0.113.8").first, 200);  // another client is not held off
    now += 60000;
    EXPECT_EQ(redeem("ABC234", "203.0.113.7").first, 200);  // a minute later

    // Only the connector may name the client: a peer on the network is counted by its address,
    // and only there: its guesses never withdraw the invite.
    for (int i = 0; i < kMaxWrongCodesPerMinute + 1; ++i) {
        platform::Socket socket = connectFrom("127.0.0.2", port);
        const std::string wrongCode = R"({"inviteCode":"WRONG2"})";
        const std::string request = "POST /v1/session/redeem-invite HTTP/1.1\r\nAuthorization: Bearer t\r\n"
                                    "Cf-Connecting-IP: 198.51.100." + std::to_string(i) +
                                    "\r\nContent-Length: " + std::to_string(wrongCode.size()) + "\r\n\r\n" + wrongCode;
        platform::sendAll(socket, request.data(), request.size());
        char buffer[512] = {};
        ASSERT_TRUE(platform::waitReadable(socket, 10000));
        ASSERT_GT(platform::receiveSome(socket, buffer, sizeof buffer - 1), 12);
        EXPECT_EQ(std::string(buffer, 12), i < kMaxWrongCodesPerMinute ? "HTTP/1.1 404" : "HTTP/1.1 429");
    }

    // 10 wrong codes from the internet so far; 90 more from many clients withdraw the invite.
    for (int i = 0; i < 90; ++i) EXPECT_EQ(redeem("WRONG3", "192.0.2." + std::to_string(i)).first, 404);
    EXPECT_TRUE(waitForStatus("Too many wrong invite codes were tried, so the invite was withdrawn. End remote co-op "
                              "and start it again."));
    EXPECT_EQ(relayStatus().inviteLine, "");
    EXPECT_EQ(redeem("ABC234", "192.0.2.200").first, 404);
}

// Found with 1,000 wrong codes from 100 addresses of the network in 2 s: each address was held off
// only after its own 10, so a crowd of addresses multiplied the tries (with addresses enough, about
// 2 % of the codes in an invite's 30 minutes). This network's addresses together try at most 30 a
// minute, the right code too once they are spent; none of it withdraws the invite, and the
// internet's guesses (through the connector) are counted apart.
TEST_F(RelayHttp, GuessingFromThisNetworkIsBoundInAll) {
    const auto redeemFrom = [&](const std::string& peer, const std::string& code) {
        platform::Socket socket = connectFrom(peer.c_str(), port);
        const std::string body = json{{"inviteCode", code}}.dump();
        const std::string request = "POST /v1/session/redeem-invite HTTP/1.1\r\nAuthorization: Bearer t\r\n"
                                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        platform::sendAll(socket, request.data(), request.size());
        char buffer[16] = {};
        if (!platform::waitReadable(socket, 10000) || platform::receiveSome(socket, buffer, 12) != 12) return 0;
        return std::atoi(buffer + 9);
    };
    int checked = 0;
    for (int from = 1; from <= 100; ++from) {
        for (int i = 0; i < kMaxWrongCodesPerMinute; ++i) checked += redeemFrom("127.0.1." + std::to_string(from), "WRONG1") == 404;
    }
    EXPECT_EQ(checked, kMaxLanWrongCodesPerMinute);
    EXPECT_EQ(redeemFrom("127.0.2.1", "ABC234"), 429);
    EXPECT_EQ(redeem("ABC234", "203.0.113.50").first, 200);
    {
        qn::MutexLock lock(relay->mutex);
        EXPECT_FALSE(relay->inviteWithdrawn);
    }
    now += 60000;
    EXPECT_EQ(redeemFrom("127.0.2.1", "ABC234"), 200);
}

}  // namespace
}  // namespace qn::host::relay_test
