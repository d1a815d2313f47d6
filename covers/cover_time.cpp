/*
 * Supplies the cover code with the current time, waits and a printable local time. currentTime and
 * sleepFor use a function set by a test, or else the real clock and a wait that cancelling can
 * end. formatLocalTime relies on toTimeT to refuse values time_t cannot hold.
 */
#include "covers/cover_time.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>

#include "foundation/ids.h"
#include "foundation/job_runner.h"

namespace qn::covers {
namespace {
std::atomic<double (*)()> testClock{nullptr};
std::atomic<void (*)(std::chrono::milliseconds)> testSleeper{nullptr};
}  // namespace

double currentTime() {
    // Loaded once, so that a reset between the check and the call cannot turn it into a call
    // through null.
    double (*clock)() = testClock.load();
    return clock != nullptr ? clock() : nowSeconds();
}

void setClockForTesting(double (*clock)()) { testClock.store(clock); }

void sleepFor(std::chrono::milliseconds duration) {
    void (*sleeper)(std::chrono::milliseconds) = testSleeper.load();
    if (sleeper != nullptr) {
        sleeper(duration);
    } else {
        sleepUnlessCancelled(duration);
    }
}

void setSleeperForTesting(void (*sleeper)(std::chrono::milliseconds)) { testSleeper.store(sleeper); }

bool toTimeT(double seconds, long long& out) {
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    // Has to precede the cast, which is undefined for a value out of range. -2^63 itself fits,
    // hence "<" on that side.
    if (!std::isfinite(seconds) || seconds >= kLimit || seconds < -kLimit) return false;
    out = static_cast<long long>(seconds);
    // out is already written even when this yields false, so callers go by the result.
    return std::numeric_limits<time_t>::max() >= out && std::numeric_limits<time_t>::min() <= out;
}

std::string formatLocalTime(double seconds) {
    long long whole = 0;
    if (!toTimeT(seconds, whole)) return {};
    const time_t time = static_cast<time_t>(whole);
    std::tm fields{};
    // Fails when the year does not fit the calendar's int.
    if (localtime_r(&time, &fields) == nullptr) return {};
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%b %d at %H:%M", &fields);
    return std::string(text, length);
}

}  // namespace qn::covers
