#pragma once
// The socket helpers of the guest's picture and sound paths.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/mutex.h"
#include "platform/sockets.h"
#include "streaming/guest/guest_clock.h"

namespace qn::guest {

// The host's datagram ports for pictures and sound.
inline constexpr uint16_t kVideoDatagramPort = 28770;
inline constexpr uint16_t kAudioDatagramPort = 28767;

// How long a path on TCP or the relay waits before it tries UDP again, after `failures` tries in a
// row that failed: 2 s, 4 s, then 8 s. A link that could not carry UDP (cut, slow or lossy for a
// while) may carry it later, and the stream is back on UDP within seconds of it doing so.
inline int64_t udpRetryDelayMs(int failures) {
    return int64_t{2000} << (failures < 0 ? 0 : failures > 2 ? 2 : failures);
}

// A datagram socket connected to the host (its first IPv4 address) with a 4 MiB receive buffer, so
// a burst of picture fragments is not lost while the receiver is busy. Invalid on any failure.
platform::Socket openUdp(const std::string& host, uint16_t port);
// A TCP connection to the host whose receives give up after 2 s; invalid when it cannot be made
// (or *cancelled turned true while it was being made).
platform::Socket connectTcp(const std::string& host, uint16_t port, const std::atomic<bool>* cancelled);
// The TCP picture or sound connection of a session: up to 25 tries, 200 ms apart, while stop is
// clear. Receives on it wait without a time-out (the session ends them through SessionSocket).
// Null when no connection could be made.
std::shared_ptr<platform::Socket> connectStream(const std::string& host, uint16_t port, const std::atomic<bool>& stop,
                                                const GuestClock& clock);
// Receives exactly size bytes; false when the connection ended or failed first, or when stop is or
// becomes set.
bool recvAll(const platform::Socket& socket, void* buffer, size_t size, const std::atomic<bool>& stop);

// The TCP picture or sound connection of a session, which the player's Leave must be able to end
// from the window's thread while a worker is blocked reading it. The worker keeps its own reference;
// ending shuts the connection down (waking the blocked read) without closing it under the worker,
// so a descriptor is never reused while still being read.
class SessionSocket {
public:
    void hold(std::shared_ptr<platform::Socket> socket) QN_EXCLUDES(lock_);
    // Takes the connection out; null when it was taken already. Exactly one side gets it.
    std::shared_ptr<platform::Socket> take() QN_EXCLUDES(lock_);
    // Takes it out and shuts it down.
    void end() QN_EXCLUDES(lock_);

private:
    Mutex lock_;
    std::shared_ptr<platform::Socket> socket_ QN_GUARDED_BY(lock_);
};

}  // namespace qn::guest
