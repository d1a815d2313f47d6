#pragma once
// The UDP subscribers of port 28770. The UDP thread keeps their table (an address holds one
// subscription for each device there, subscriber_places.h; a port that answers "unreachable"
// leaves it), answers repair and keyframe requests and lets subscribers leave. What a subscriber
// asks for again is weighed against what it was sent (repair_record.h), and a fragment held back
// now and then probes whether its path delivers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/mutex.h"
#include "platform/sockets.h"
#include "streaming/host/host_record.h"
#include "streaming/host/media_keys.h"

namespace qn::host {

inline constexpr int64_t kVideoSubscriberLifetimeMs = 5000;

// A keyframe asked for by a peer, judged as `sender` (media_keys.h): of the lower rendition for a
// subscriber that gets it, else of the full picture (at most one per 100 ms). Nothing for a
// stranger's request: one without a key from an address whose receivers all send theirs, or one
// for a subscription that carried another key.
void requestKeyframeFrom(Host& host, const platform::SocketAddress& from, const ControlSender& sender,
                         int64_t nowMs);

// One datagram that arrived on UDP 28770 (4 to 2048 bytes) at the host's address `arrivedAt`
// (empty: unknown), which answers leave from.
void handleVideoDatagram(Host& host, const uint8_t* data, size_t size, const platform::SocketAddress& from,
                         int64_t nowMs, const std::string& arrivedAt = "");

// A service thread of the running host (started and stopped with it).
void videoUdpThread(Host& host);  // UDP 28770: picture subscriptions and repair

// Drops the subscribers that went silent, naming them in `gone`. True when one of them had paused
// its TCP picture, which takes the picture again.
bool dropSilentSubscribers(Host& host, int64_t nowMs, std::vector<std::string>& gone)
    QN_REQUIRES(host.media.clientsMutex);

// Which fragment of a frame of `count` fragments to hold back from the subscriber to probe its
// path (-1: none; never from a frame that is paced, `mayProbe` false), noted with what it is sent
// (repair_record.h, link_arrivals.h).
int planFor(VideoSubscriber& subscriber, uint32_t frameId, const std::vector<std::vector<uint8_t>>& fragments,
            bool mayProbe, int64_t nowMs);

}  // namespace qn::host
