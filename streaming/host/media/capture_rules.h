#pragma once
// Small rules of the capture thread: the pace of grabs, the rate the encoder is set to, and the
// measurement of the rate the picture is sent at.
#include <algorithm>
#include <cstdint>
#include <limits>

namespace qn::host {

struct Host;

// Grabs about 60 pictures a second, the rate the encoder is told, without delaying a picture that
// arrives on time: a grab may come any time after the one before as long as the grabs keep to one
// a turn, so a game drawing 60 frames a second is grabbed as each frame arrives, jitter and all,
// while a faster one is held to the pace. The allowance is a budget of two grabs that refills at
// a turn less a twentieth: a grab that came late (the computer was busy) costs it a little, which
// comes back within a third of a second. With a refill of exactly one turn a 60 Hz game never
// gives it back, and every later picture that arrives a little early waits for a grab that was
// late once. Times in microseconds.
struct GrabPacer {
    static constexpr int64_t kTurnUs = 16667;
    static constexpr int64_t kRefillUs = kTurnUs - kTurnUs / 20;
    int64_t earliestUs = std::numeric_limits<int64_t>::min() / 2;
    // The earliest time the next grab may happen.
    int64_t earliest() const { return earliestUs; }
    // Notes a grab made at atUs (not before earliest()).
    void grabbed(int64_t atUs) { earliestUs = std::max(earliestUs + kRefillUs, atUs); }
};

// The shared picture's rate: the user's, or the relay's cap below it while it holds its stream
// back. A guest on the local network whose link cannot carry it gets the lower rendition instead
// (link_rate.h), which leaves this rate alone.
int32_t streamBitrate();

// Once more than a second has passed since the period began, turns the bytes sent in it into
// `measuredBitrate` (and those of the lower rendition into `lowMeasuredBitrate`) and begins a new
// period.
struct RateMeter {
    int64_t periodStartMs = 0;
    void tick(Host& host, int64_t nowMs);
};

}  // namespace qn::host
