#include "streaming/host/media/sound_backlog.h"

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

}  // namespace qn::host
