#pragma once
// Test and benchmark support: a stand-in for the streaming host's picture datagram port, on a
// loopback port of its own. It answers a subscription, sends a list of access units as QNVU
// fragments at 60 frames a second, loses a share of its datagrams when told (seeded), resends what
// the viewer asks for from its newest 120 frames, and answers a keyframe request as the host
// does: the next frame it sends is a keyframe. Its units are made ahead of time, so that answer
// is the next keyframe among them (after the last, the first), sent at once.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/sockets.h"

namespace qn::test {

class StandInVideoHost {
public:
    using Clock = std::chrono::steady_clock;
    struct Unit {
        std::vector<uint8_t> bytes;  // one access unit, Annex B
        bool keyframe = false;
    };

    // The first unit must be a keyframe. `loss` is the share of datagrams to the viewer lost.
    StandInVideoHost(std::vector<Unit> units, uint16_t width, uint16_t height, double loss = 0);
    ~StandInVideoHost();
    StandInVideoHost(const StandInVideoHost&) = delete;
    StandInVideoHost& operator=(const StandInVideoHost&) = delete;

    uint16_t port() const;
    // Sends `frames` frames, one every 1/60 s from the first subscription on; returns after the
    // last, or after 5 s without a viewer.
    void stream(int frames);
    int keyframeRequests() const { return keyframeRequests_; }
    // When the frame carrying these unit bytes was last sent (its first fragment).
    std::optional<Clock::time_point> sentAt(const uint8_t* unit, size_t size);

private:
    void listen();
    void send(const std::vector<uint8_t>& datagram);  // caller holds mutex_

    const std::vector<Unit> units_;
    const uint16_t width_, height_;
    const double loss_;
    platform::Socket socket_;
    std::atomic<bool> subscribed_{false}, done_{false}, keyframeWanted_{false};
    std::atomic<int> keyframeRequests_{0};
    std::mutex mutex_;
    std::mt19937 random_{42};
    platform::SocketAddress viewer_;
    std::unordered_map<size_t, Clock::time_point> sentAt_;  // by the unit's hash
    std::map<uint32_t, std::vector<std::vector<uint8_t>>> history_;  // fragments by frame id
    std::thread listener_;
};

}  // namespace qn::test
