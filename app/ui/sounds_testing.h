#pragma once
// For tests: runs the interface sounds on an injected clock and output, from a fresh state.
#include <functional>
#include <string>

namespace qn::sounds {

struct SoundEnvironment {
    std::function<double()> now;                      // monotonic seconds
    std::function<void(const std::string&)> play;     // starts a WAV image
    std::function<void()> stop;                       // stops playback
    std::function<bool()> streaming;                  // the streaming host is sending video
};

// Forgets every cached setting, buffer and rate-limit memory and uses the environment from now on.
void resetForTesting(SoundEnvironment environment);

}  // namespace qn::sounds
