#pragma once
// The clock of the cover subsystem, its sleeper and how its times are shown. Pauses, quota
// periods and request pacing are computed from this clock and waited out through this sleeper,
// so tests can put the cover code at any moment and never really wait.
#include <chrono>
#include <string>

namespace qn::covers {

// Seconds since 1970 (UTC): the computer's clock, or the test's.
double currentTime();

// Tests only: every later currentTime() returns clock(); null gives the computer's clock back.
void setClockForTesting(double (*clock)());

// Blocks the calling thread for the time (in a job, only until the job is asked to cancel), or
// calls the test's sleeper.
void sleepFor(std::chrono::milliseconds duration);

// Tests only: every later sleepFor() calls sleeper instead; null gives the real sleep back.
void setSleeperForTesting(void (*sleeper)(std::chrono::milliseconds));

// The whole seconds as local time, "%b %d at %H:%M" ("Jun 02 at 00:00"); "" for a time no
// calendar can show.
std::string formatLocalTime(double seconds);

// Seconds as a time_t when the value is finite and a time_t holds it whole.
bool toTimeT(double seconds, long long& out);

}  // namespace qn::covers
