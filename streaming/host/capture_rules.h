#pragma once
// Small rules of the capture thread: the rate the encoder is set to, and the measurement of the
// rate the picture is sent at.
#include <cstdint>

namespace qn::host {

struct Host;

// The user's rate, or the relay's lower one while the relay holds the stream back.
int32_t streamBitrate();

// Once more than a second has passed since the period began, turns the bytes sent in it into
// `measuredBitrate` and begins a new period.
struct RateMeter {
    int64_t periodStartMs = 0;
    void tick(Host& host, int64_t nowMs);
};

}  // namespace qn::host
