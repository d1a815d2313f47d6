#pragma once
// Each encoded picture goes to the UDP subscribers of port 28770 (video_subscribers.h) as
// fragments kept for repair, and whole to the TCP viewers of port 28766, each in the rendition
// its link gets (link_judging.h). A subscriber that takes its picture over UDP pauses the TCP
// viewers of its address, so the picture is not sent twice, once the picture is seen to reach it:
// a datagram's source proves nothing.
#include <cstdint>
#include <string>
#include <vector>

namespace qn::host {

struct Host;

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

}  // namespace qn::host
