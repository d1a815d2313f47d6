#pragma once
// The clock of the cover subsystem and how its times are shown. Pauses and quota periods are
// computed from this clock, so tests can put the cover code at any moment without waiting.
#include <string>

namespace qn::covers {

// Seconds since 1970 (UTC): the computer's clock, or the test's.
double currentTime();

// Tests only: every later currentTime() returns clock(); null gives the computer's clock back.
void setClockForTesting(double (*clock)());

// The whole seconds as local time, "%b %d at %H:%M" ("Jun 02 at 00:00"); "" for a time no
// calendar can show.
std::string formatLocalTime(double seconds);

// Seconds as a time_t when the value is finite and a time_t holds it whole.
bool toTimeT(double seconds, long long& out);

}  // namespace qn::covers
