#include "streaming/host/media/sound_backlog.h"

#include <algorithm>
#include <cstddef>

#include "streaming/net/audio_messages.h"

namespace qn::host {

void dropStaleSound(std::vector<uint8_t>& pending) {
    constexpr size_t kMostBytes = static_cast<size_t>(kMostSoundBehindMs) * net::kAudioRate / 1000 * net::kAudioFrameBytes;
    if (pending.size() <= kMostBytes) return;
    // Whole frames go, so the left and right samples stay in their places.
    const size_t over = pending.size() - kMostBytes;
    const size_t stale = (over + net::kAudioFrameBytes - 1) / net::kAudioFrameBytes * net::kAudioFrameBytes;
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(stale));
}

bool takeSoundPacket(SoundPace& pace, int64_t nowMs, size_t newer, double share) {
    // A little faster than the sound is made, so that the sound server's clock running a little
    // ahead of this one never wears the room away.
    constexpr double kPacketsPerMs = 0.105;
    if (pace.room < 0) {
        pace.room = kSoundPaceRoom;
    } else if (nowMs > pace.atMs) {
        pace.room =
            std::min(kSoundPaceRoom, pace.room + static_cast<double>(nowMs - pace.atMs) * kPacketsPerMs * share);
    }
    pace.atMs = std::max(pace.atMs, nowMs);
    // The room is kept for the newer packets.
    if (pace.room < static_cast<double>(newer) + 1) return false;
    pace.room -= 1;
    return true;
}

}  // namespace qn::host
