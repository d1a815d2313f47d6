#pragma once
// Test support: a clock that stands still until the test moves it, and whose sleeps move it instead
// of waiting (each still yields for a moment, so other threads get to run).
#include <atomic>
#include <chrono>
#include <thread>

#include "streaming/guest/guest_clock.h"

namespace qn::test {

struct ManualClock {
    std::atomic<int64_t> now{100000};
    std::atomic<int64_t> slept{0};

    guest::GuestClock clock() {
        return {
            [this] { return now.load(); },
            [this](unsigned milliseconds) {
                slept += milliseconds;
                now += milliseconds;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            },
        };
    }
    void advance(int64_t milliseconds) { now += milliseconds; }
};

}  // namespace qn::test
