// Random bytes, frames and messages from guests through the relay's frame reading and message
// handling for two seconds: nothing throws or crashes, and the seats and rate stay sound.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>

#include "streaming/host/relay/relay_fanout.h"
#include "streaming/host/relay/relay_guest.h"
#include "streaming/host/test_support/relay_test_support.h"
#include "streaming/net/pad_report.h"

namespace qn::host::relay_test {
namespace {

using nlohmann::json;

// Makes guest input from one random generator, from single JSON values up to pieces of a byte
// stream. The same seed gives the same choices in the same build; another compiler may evaluate
// the arguments of a call in another order and so draw differently.
class Fuzzer {
public:
    explicit Fuzzer(uint32_t seed) : random_(seed) {}

    // From 0 to n - 1, so n must be at least 1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    std::string bytes(int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += static_cast<char>(below(256));
        return out;
    }

    // The numbers run from -5 to 14, on both sides of the seats 1 to 8, and 1e300 fits no integer
    // type. Single letters from a to f fall among the device ids that message() uses, so guests
    // come to claim each other's.
    json value() {
        switch (below(7)) {
            case 0: return nullptr;
            case 1: return below(2) == 1;
            case 2: return below(20) - 5;
            case 3: return 1e300;
            case 4: return json::array({1, "x"});
            case 5: return bytes(below(6));
            default: return std::string(1, static_cast<char>('a' + below(6)));
        }
    }

    // Mostly a known type with up to four fields, whose values often have the wrong type. One in
    // ten has no type.
    std::string message() {
        static const char* const types[] = {"hello", "keyframe", "videoPath", "audioPath", "pong", "peer_left"};
        static const char* const fields[] = {"deviceId", "deviceName", "sameNetwork", "preferredSeat",
                                             "clientKind", "udp"};
        json m = json::object();
        if (below(10) > 0) m["type"] = types[below(6)];
        for (int i = below(5); i > 0; --i) m[fields[below(6)]] = value();
        // These two lines put back usable values a third of the time, since random ones alone
        // would seldom get past the checks on a field. The ids come from only twelve letters, so
        // they repeat, and the seats run from 0 to 9, one beyond each end.
        if (below(3) == 0) m["deviceId"] = std::string(1, static_cast<char>('a' + below(12)));
        if (below(3) == 0) m["preferredSeat"] = below(10);
        // bytes() can put invalid UTF-8 into a value, on which a strict dump would throw; here it
        // is replaced.
        std::string text = m.dump(-1, ' ', false, json::error_handler_t::replace);
        // One text in ten is cut at a random length, from nothing to the whole.
        if (below(10) == 0) text.resize(static_cast<size_t>(below(static_cast<int>(text.size()) + 1)));
        return text;
    }

    // A quarter each: a well-formed pad report with a random first argument, a random kind with
    // random content, plain noise, and a JSON message.
    std::string relayPayload() {
        switch (below(4)) {
            case 0: {
                uint8_t report[net::kPadReportSize];
                net::PadReport state;
                state.buttons = static_cast<uint32_t>(below(1 << 16));
                net::writePadReport(static_cast<uint8_t>(below(256)), state, report);
                return relayMessage(net::kRelayPad, std::string(reinterpret_cast<char*>(report), sizeof report));
            }
            case 1: return relayMessage(static_cast<uint8_t>(below(256)), bytes(below(40)));
            case 2: return bytes(below(40));
            default: return relayMessage(net::kRelayJson, message());
        }
    }

    // A piece of a guest's byte stream: whole frames, a frame in pieces, a torn frame or noise.
    std::string chunk() {
        std::vector<uint8_t> frame;
        // Half the draws, 3 to 5, fall to the default, so that much of the input gets as far as
        // the message handling.
        switch (below(6)) {
            case 0: return bytes(below(30));
            case 1: frame = guestFrame(static_cast<uint8_t>(below(16)), bytes(below(200)), below(2), below(4) > 0); break;
            case 2: frame = guestFrame(net::kWsPing, bytes(below(20)), below(2)); break;
            default: frame = guestFrame(net::kWsBinary, relayPayload(), below(2), below(6) > 0); break;
        }
        std::string text(frame.begin(), frame.end());
        // After a torn frame, the reader takes the next chunk's bytes for the rest of it.
        if (below(12) == 0) text.resize(static_cast<size_t>(below(static_cast<int>(text.size()) + 1)));
        return text;
    }

private:
    std::mt19937 random_;
};

TEST_F(RelayHost, RandomGuestInputForTwoSeconds) {
    // Each run draws a new seed, and the trace prints it with a failure so that the input can be
    // made again.
    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    Fuzzer fuzz(seed);
    seatOnNetwork("lan-pc", 0);
    std::vector<std::shared_ptr<RelayGuest>> guests = {standIn(false), standIn(false), standIn(false)};
    // Each guest needs a reader of its own, because a reader keeps an unfinished frame between
    // chunks.
    std::vector<net::WebSocketReader> readers(guests.size(), net::WebSocketReader({kMaxGuestMessageBytes,
                                                                                    kMaxGuestMessageBytes}));
    int64_t lastRaise = now.load();
    size_t inputs = 0;
    // For 2 s and no fewer than 1,000 inputs: a busy machine takes longer, not fewer.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until || inputs < 1000) {
        const size_t which = static_cast<size_t>(fuzz.below(static_cast<int>(guests.size())));
        const std::string bytes = fuzz.chunk();
        readers[which].feed(bytes.data(), bytes.size());
        // A stream that has ended or broken cannot be read on, so the guest goes on with a fresh
        // reader and the run keeps its three guests.
        if (handleGuestFrames(*relay, guests[which], readers[which]) != GuestReading::More) {
            readers[which] = net::WebSocketReader({kMaxGuestMessageBytes, kMaxGuestMessageBytes});
        }
        ++inputs;
        // Every 500 inputs the test's clock moves one second and the host loop ticks once, which
        // lets overdue seats be freed and the rate rise without real waiting.
        if (inputs % 500 == 0) {
            now += 1000;
            relayHostLoopTick(*relay, now.load(), lastRaise);
            for (const auto& guest : guests) {
                // Emptied each round, so that answers and pings do not pile up towards the limit
                // that ends a session.
                qn::MutexLock lock(guest->sendMutex);
                guest->sendQueue.clear();
                guest->queuedBytes = 0;
            }
            qn::MutexLock lock(host->stateMutex);
            ASSERT_TRUE(host->session);
            ASSERT_LE(host->session->members.size(), 8u);
            std::set<int> taken;
            for (const SessionMember& member : host->session->members) {
                ASSERT_TRUE(member.seat >= 1 && member.seat <= 8);
                // insert() reports false for a seat already in the set, so two members in one seat
                // fail here.
                ASSERT_TRUE(taken.insert(member.seat).second);
                ASSERT_NE(member.deviceId, "");
            }
            ASSERT_NE(host->session->find("lan-pc"), nullptr);  // no guest took the network player's seat
            ASSERT_NE(host->session->find(kLocalDeviceId), nullptr);
        }
        // Checked after each input, not just each round. Zero is no limit; any other cap must lie
        // between the floor and the user's rate.
        const int32_t cap = relayBitrateCap.load();
        ASSERT_TRUE(cap == 0 || (cap >= kRelayLowestBitrate && cap <= targetBitrate.load())) << cap;
    }
}

}  // namespace
}  // namespace qn::host::relay_test
