#pragma once
// For screen tests that stand in for the frame loop: background work reaches the screens only as
// UI-thread tasks, so between steps a test waits for the next task instead of drawing on.
#include <chrono>
#include <functional>

#include "foundation/task_queue.h"

namespace qn::test {

// Runs `step` (a frame, or only the UI-thread tasks) and checks the condition: at once, then each
// time a task has been posted. Twice each time, as what a task changed may show only in the frame
// after the one that ran it. False when the condition still does not hold after 20 s.
inline bool stepsUntil(const std::function<void()>& step, const std::function<bool()>& condition) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (;;) {
        for (int i = 0; i < 2; ++i) {
            step();
            if (condition()) return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !ui::waitForMainThreadTasks(left)) return false;
    }
}

}  // namespace qn::test
