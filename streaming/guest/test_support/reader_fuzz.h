#pragma once
// Test and benchmark support (included by them only): a fixed-seed loop that throws random and
// mutated bytes at every reader with which the guest meets outside data: WebSocket frames, relay
// frames, pad reports, JSON answers, the settings file and the id file. Each input must give an answer or an error, never a crash, and the answers must stay
// within their limits; a broken limit is returned as a text.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "streaming/guest/identity.h"
#include "streaming/guest/json_text.h"
#include "streaming/guest/guest_settings.h"
#include "streaming/net/pad_report.h"
#include "streaming/net/relay_frame.h"
#include "streaming/net/websocket.h"

namespace qn::guest {

struct FuzzResult {
    uint64_t inputs = 0;
    std::string broken;  // empty while every reader kept its limits
};

// Checks inputs in batches while `more(inputs checked so far)` holds or until a check broke:
// `check` takes the next input and returns the broken rule, or nothing.
template <typename More, typename Check>
FuzzResult runFuzzWhile(More&& more, int batch, Check&& check) {
    FuzzResult result;
    while (result.broken.empty() && more(result.inputs)) {
        for (int i = 0; i < batch && result.broken.empty(); ++i, ++result.inputs) result.broken = check();
    }
    return result;
}

// The same until the time is up (the benchmarks' long runs).
template <typename Check>
FuzzResult runFuzz(std::chrono::milliseconds duration, int batch, Check&& check) {
    const auto end = std::chrono::steady_clock::now() + duration;
    return runFuzzWhile([end](uint64_t) { return std::chrono::steady_clock::now() < end; }, batch, check);
}

// The same for at least `inputs` inputs (the tests' fixed runs, which a busy machine only slows).
template <typename Check>
FuzzResult runFuzz(uint64_t inputs, int batch, Check&& check) {
    return runFuzzWhile([inputs](uint64_t done) { return done < inputs; }, batch, check);
}

// An input: a quarter of the time up to maxRandom fresh random bytes, else a seed with one to six
// random edits (a byte changed, one of `inserts` put in, bytes cut out, a piece repeated, the
// rest dropped).
template <size_t N>
std::string mutatedInput(std::mt19937& random, const std::vector<std::string>& seeds, size_t maxRandom,
                         const char (&inserts)[N]) {
    std::string input;
    if (random() % 4 == 0) {
        input.resize(random() % maxRandom);
        for (char& c : input) c = static_cast<char>(random());
        return input;
    }
    input = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
        const size_t at = input.empty() ? 0 : random() % input.size();
        switch (random() % 5) {
            case 0: if (!input.empty()) input[at] = static_cast<char>(random()); break;
            case 1: input.insert(at, 1, inserts[random() % N]); break;
            case 2: if (!input.empty()) input.erase(at, 1 + random() % 8); break;
            case 3: input.insert(at, input.substr(at, random() % 16)); break;
            default: input = input.substr(0, at); break;
        }
    }
    return input;
}

class ReaderFuzz {
public:
    explicit ReaderFuzz(uint32_t seed) : random_(seed) {
        auto frame = [](uint8_t op, const std::string& p) {
            const auto f = net::makeWebSocketFrame(op, p.data(), p.size());
            return std::string(f.begin(), f.end());
        };
        const std::string pad(33, '\0');
        const auto relay = net::makeRelayFrame(net::kRelayJson, "{\"type\":\"ping\",\"t\":1.5}", 23);
        seeds_ = {
            "HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n{\"status\":\"paired\"}",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: x\r\n\r\n",
            "HTTP/1.0 404 Not Found\r\n\r\n{\"ok\":false,\"error\":\"not found\"}",
            frame(net::kWsText, "{\"type\":\"relay_ready\"}") + frame(net::kWsPing, "p"),
            frame(net::kWsBinary, std::string(relay.begin(), relay.end())),
            "QNG1" + pad,
            "{\"ok\":true,\"seat\":3,\"session\":{\"sessionId\":\"A-B\"},\"lanRelays\":[\"http://1.2.3.4:8787\"]}",
            "[audio]\nbufferMs=60\nsyncToleranceMs=5\n[privacy]\nhideAddresses=1\n",
            "computer-0123456789abcdef\r\n",
        };
    }

    // For a time (std::chrono::milliseconds) or a number of inputs (uint64_t).
    template <typename Limit>
    FuzzResult run(Limit limit) {
        return runFuzz(limit, 64, [this] { return readOne(nextInput()); });
    }

    std::string nextInput() { return mutatedInput(random_, seeds_, 300, "\r\n:\"{}0f~\x7f\xff"); }

    std::string readOne(const std::string& input) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
        // WebSocket frames, with limits small enough to be reached.
        net::WebSocketReader ws(net::WebSocketLimits{64, 100});
        ws.feed(input.data(), input.size());
        for (int events = 0; events < 1000; ++events) {
            const auto event = ws.next();
            if (event == net::WebSocketReader::Event::NeedMore || event == net::WebSocketReader::Event::TooLarge ||
                event == net::WebSocketReader::Event::ProtocolError) {
                break;
            }
            if (ws.payload().size() > 100) return "a WebSocket message passed its limit";
        }

        if (const auto frame = net::readRelayFrame(bytes, input.size())) {
            if (frame->payload + frame->size > bytes + input.size()) return "a relay frame reached past its message";
        }
        net::readPadReport(bytes, input.size());

        const std::string key = input.substr(0, std::min<size_t>(input.size(), random_() % 6));
        const std::string value = jsonString(input, key);
        if (value.size() > input.size()) return "a JSON text value is longer than its text";
        jsonInt(input, key, 7);
        for (const char* known : {"status", "seat", "sessionId", "error", "t"}) {
            jsonString(input, known);
            jsonInt(input, known, 0);
        }

        const GuestSettings settings = parseSettings(input);
        if (settings.bufferMs < 20 || settings.bufferMs > 150 || settings.syncToleranceMs < 0 ||
            settings.syncToleranceMs > 100)
            return "a setting left its range";
        if (idFromFileText(input).size() > 79) return "an id passed 79 bytes";
        return {};
    }

private:
    std::mt19937 random_;
    std::vector<std::string> seeds_;
};

}  // namespace qn::guest
