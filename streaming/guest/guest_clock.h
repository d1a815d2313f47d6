#pragma once
// The clock of the guest's sessions and media paths: steady milliseconds and a sleep. Tests put in
// their own, so that time-outs and waits of seconds run at once.
#include <cstdint>
#include <functional>

namespace qn::guest {

struct GuestClock {
    std::function<int64_t()> nowMs;
    std::function<void(unsigned milliseconds)> sleepMs;
};

// The steady (monotonic) clock and real sleeps.
GuestClock steadyGuestClock();

}  // namespace qn::guest
