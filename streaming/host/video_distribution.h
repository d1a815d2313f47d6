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
// The fastest a keyframe goes to a guest whose link is not known yet (bit/s): a link of 4 Mbit/s
// gets it whole.
inline constexpr int64_t kJoinKeyframePace = 3500000;

// One picture as a rendition encoded it (a QNV1 message), or none (not encoded).
struct EncodedPicture {
    const std::vector<uint8_t>* message = nullptr;
    bool keyframe = false;
    bool present() const { return message != nullptr && !message->empty(); }
};

// One captured picture to every subscriber and viewer, in the rendition each gets (link_rate.h),
// after dropping subscribers that went silent; both renditions share its frame id. Judges the
// guests' links and moves them between the renditions at keyframes. Never waits for a guest's
// network: keyframes to new and slow subscribers leave through the pacer.
void distributePictures(Host& host, const EncodedPicture& full, const EncodedPicture& low, int64_t nowMs);
// The same with the full picture alone.
void distributeVideo(Host& host, const std::vector<uint8_t>& message, bool keyframe, int64_t nowMs);

// The measured rate of the picture the peer at an address gets: the lower rendition's when it gets
// that one, else the full picture's.
int32_t bitrateSentTo(Host& host, const std::string& ip);

// A keyframe asked for by a peer: of the lower rendition for a subscriber that gets it, else of
// the full picture (at most one per 100 ms).
void requestKeyframeFrom(Host& host, const platform::SocketAddress& from, int64_t nowMs);

// One datagram that arrived on UDP 28770 (4 to 2048 bytes) at the host's address `arrivedAt`
// (empty: unknown), which answers leave from.
void handleVideoDatagram(Host& host, const uint8_t* data, size_t size, const platform::SocketAddress& from,
                         int64_t nowMs, const std::string& arrivedAt = "");

// A service thread of the running host (started and stopped with it).
void videoUdpThread(Host& host);  // UDP 28770: picture subscriptions and repair

}  // namespace qn::host
