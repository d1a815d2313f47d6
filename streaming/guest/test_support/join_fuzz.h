#pragma once
// Test and benchmark support (included by them only): a fixed-seed loop that throws random and
// mutated input at what a join by invite reads from outside: the invite line a player pastes, the
// relay's list of same-network addresses in its redeem answer, and every message of the relay's
// WebSocket through the relay session's message handler. Each input must give an answer or be
// ignored, never a crash, and what comes out must keep its rules; a broken rule is returned as a
// text.
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "streaming/guest/audio_player.h"
#include "streaming/guest/guest_app.h"
#include "streaming/guest/invite_line.h"
#include "streaming/guest/test_support/reader_fuzz.h"
#include "streaming/guest/relay_session.h"
#include "streaming/guest/relay_socket.h"
#include "streaming/guest/same_network_probe.h"
#include "streaming/guest/video_pipeline.h"
#include "streaming/net/audio_messages.h"
#include "streaming/net/relay_frame.h"
#include "streaming/net/websocket.h"

namespace qn::guest {

class JoinFuzz {
public:
    explicit JoinFuzz(uint32_t seed)
        : random_(seed),
          player_(steadyGuestClock(),
                  [](int, int, platform::AudioFill, std::string&) { return std::make_unique<platform::AudioStream>(); }),
          handler_(app_, pipeline_, player_, RelayRoute{}, "Fuzz (Linux)") {
        const std::vector<uint8_t> pcm(64, 1);
        const auto sound = net::makeAudioPacket(pcm.data(), pcm.size());
        seeds_ = {
            "QUARN1 ABCD23 https://abc-def.trycloudflare.com",
            "quarn1 abcd23 https://abc-\r\ndef.trycloud flare.com//",
            "\xEF\xBB\xBFQUARN1 AB\xE2\x80\x8B" "CD23 http://user@127.0.0.1:8787/x?y#z",
            "{\"lanRelays\":[\"http://192.168.1.5:8787\",\"http://100.101.2.3:8787\"],\"ok\":true,"
            "\"session\":{\"sessionId\":\"A-B\"}}",
            "{\"type\":\"relay_ready\"}",
            "{\"type\":\"peer_left\"}",
            "{\"bitrate\":5000000,\"t\":123.5,\"targetBitrate\":8000000,\"type\":\"ping\"}",
            "{\"seat\":3,\"type\":\"welcome\"}",
            "{\"error\":\"This session is full.\",\"type\":\"error\"}",
            "{\"type\":\"error\",\"error\":\"x\"}",
            std::string(sound.begin(), sound.end()),
        };
    }

    // For a time (std::chrono::milliseconds) or a number of inputs (uint64_t).
    template <typename Limit>
    FuzzResult run(Limit limit) {
        return runFuzz(limit, 64, [this] { return readOne(nextInput()); });
    }

    std::string nextInput() { return mutatedInput(random_, seeds_, 200, " \t\n:\"[]{},/@\xC2\xAD\xff"); }

    std::string readOne(const std::string& input) {
        if (const auto invite = parseInviteLine(input)) {
            if (invite->code.empty() || invite->host.empty() || invite->host.size() > 255 || invite->port == 0)
                return "an invite without a code, a host or a port";
            if (invite->host.find_first_of(" /:@?#\r\n") != std::string::npos) return "an invite host with a separator";
        }
        const std::vector<std::string> addresses = lanRelayList(input);
        size_t total = 0;
        for (const std::string& a : addresses) total += a.size() + 2;
        if (total > input.size()) return "a list of addresses longer than its answer";
        if (pongMessage(input).size() > input.size() + 24) return "a pong longer than its ping";

        // The same bytes as each kind of relay message.
        const std::vector<uint8_t> bytes(input.begin(), input.end());
        handler_.handle(net::kWsText, bytes, socket_);
        handler_.handle(net::kWsBinary, bytes, socket_);
        const uint8_t kind = static_cast<uint8_t>(1 + random_() % 4);
        handler_.handle(net::kWsBinary, net::makeRelayFrame(kind, bytes.data(), bytes.size()), socket_);
        if (app_.seat < 1 || app_.seat > 8) return "a seat outside 1 to 8";
        {
            MutexLock lock(pipeline_.mutex);
            const size_t bound = (pipeline_.caughtUp ? kMostQueued : kStartBacklog) + 1;
            if (pipeline_.queue.size() > bound) return "the picture queue grew past its bound";
        }
        // An "error" ends the session; the next input starts afresh.
        app_.stopRequested = false;
        app_.failed = false;
        return {};
    }

private:
    std::mt19937 random_;
    std::vector<std::string> seeds_;
    GuestApp app_;
    VideoPipeline pipeline_;
    AudioPlayer player_;
    RelaySocket socket_;  // never opened: what the handler sends back is dropped
    RelayMessageHandler handler_;
};

}  // namespace qn::guest
