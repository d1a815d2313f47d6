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

// A clock that stands still while the session's threads poll (sleeps under 100 ms pass in real
// time without moving it) and steps over the longer waits between attempts. Time-outs measured
// from polling loops, such as a watchdog, then move only when the test moves the clock.
struct StepClock {
    std::atomic<int64_t> now{100000};
    std::atomic<int64_t> waited{0};

    guest::GuestClock clock() {
        return {[this] { return now.load(); },
                [this](unsigned milliseconds) {
                    if (milliseconds >= 100) {
                        waited += milliseconds;
                        now += milliseconds;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }};
    }
};

}  // namespace qn::test
