#pragma once
// What of the recorded sound is still worth sending. Where the capture thread could not take the
// sound as it came (a busy computer held it or the sound server up, or the server filled a hole
// in the recording with silence of its length), the server hands over all it kept at once:
// seconds of it after a long stall. No guest keeps more than kMostSoundBehindMs of sound (the
// guest's buffer, tolerance and room for bursts at their largest) and it cuts what is older as it
// arrives; sent at once, that older part floods a slow guest's link for nothing and crowds out the
// picture and the newer sound behind it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qn::host {

inline constexpr int64_t kMostSoundBehindMs = 400;

// Leaves the newest kMostSoundBehindMs of `pending` (48 kHz stereo 16-bit samples not sent yet),
// in whole frames, and drops what came before it.
void dropStaleSound(std::vector<uint8_t>& pending);

// A guest whose link was found too slow for the full picture carries its sound with little room
// beside it (on 2 Mbit/s the sound is four fifths of it). What a stall piled up, sent at once,
// overflows such a link's queue: it loses the tail of it, and then newer sound and the picture
// while the queue drains, which takes seconds. Such a guest is sent the sound at the pace it is
// recorded, with room for the sound server's own unevenness (it hands over 10 ms at a time, a few
// at once when busy). Of what a stall piled up it is sent only the newest the room holds: it heard
// the gap already, and its link would carry the older part too late to be played.
struct SoundPace {
    double room = -1;  // packets it may be sent at once now; below 0: none sent yet
    int64_t atMs = 0;  // when `room` was reckoned
};

// The packets a paced guest may be sent at once (each 10 ms of sound).
inline constexpr double kSoundPaceRoom = 5;

// Whether a packet of sound handed over at `nowMs`, with `newer` packets handed over with it after
// it, goes to a guest paced by `pace`, which then counts it. `share`: of the packets, the share its
// link carries (sound_share.h), spread evenly.
bool takeSoundPacket(SoundPace& pace, int64_t nowMs, size_t newer, double share = 1);

}  // namespace qn::host
