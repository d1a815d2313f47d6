#pragma once
// Small rules of the capture thread: the pace of grabs, the rate the encoder is set to, and the
// measurement of the rate the picture is sent at.
#include <algorithm>
#include <cstdint>
#include <limits>

namespace qn::host {

struct Host;

// Grabs at most 60 pictures a second, the rate the encoder is told, without delaying a picture
// that arrives on time: each grab is due 1/60 s after the one before, and one may come up to a
// turn early, so a game drawing 60 frames a second is grabbed as each frame arrives, jitter and
// all, while a faster one is held to 60. Times in microseconds.
struct GrabPacer {
    static constexpr int64_t kTurnUs = 16667;
    int64_t dueUs = std::numeric_limits<int64_t>::min() / 2;  // when the next grab is due at 60 a second
    // The earliest time the next grab may happen.
    int64_t earliest() const { return dueUs - kTurnUs; }
    // Notes a grab made at atUs (not before earliest()).
    void grabbed(int64_t atUs) { dueUs = std::max(dueUs, atUs) + kTurnUs; }
};

// The user's rate, or the relay's lower one while the relay holds the stream back.
int32_t streamBitrate();

// Once more than a second has passed since the period began, turns the bytes sent in it into
// `measuredBitrate` and begins a new period.
struct RateMeter {
    int64_t periodStartMs = 0;
    void tick(Host& host, int64_t nowMs);
};

}  // namespace qn::host
