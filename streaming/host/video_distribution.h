#pragma once
// Each encoded picture goes to the UDP subscribers of port 28770 as fragments kept for repair, and
// whole to the TCP viewers of port 28766. The UDP thread keeps the subscriber table (an address
// holds one subscription for each device there, subscriber_places.h; a port that answers
// "unreachable" leaves it), answers repair and keyframe requests and lets subscribers leave. What
// a subscriber asks for again is weighed against what it was sent (repair_record.h). A subscriber
// that takes its picture over UDP pauses the TCP viewers of its address, so the picture is not
// sent twice, once the picture is seen to reach it: a datagram's source proves nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sockets.h"

namespace qn::host {

struct Host;

inline constexpr int64_t kVideoSubscriberLifetimeMs = 5000;

// One QNV1 message to every subscriber and viewer, after dropping subscribers that went silent;
// cuts or raises the picture's rate on the local network by what the guests lose. Never waits for
// a guest's network.
void distributeVideo(Host& host, const std::vector<uint8_t>& message, bool keyframe, int64_t nowMs);

// One datagram that arrived on UDP 28770 (4 to 2048 bytes) at the host's address `arrivedAt`
// (empty: unknown), which answers leave from.
void handleVideoDatagram(Host& host, const uint8_t* data, size_t size, const platform::SocketAddress& from,
                         int64_t nowMs, const std::string& arrivedAt = "");

// A service thread of the running host (started and stopped with it).
void videoUdpThread(Host& host);  // UDP 28770: picture subscriptions and repair

}  // namespace qn::host
