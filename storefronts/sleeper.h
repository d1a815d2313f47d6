#pragma once
// Waits between requests go through a sleeper the caller may replace, so tests run them without
// waiting.
#include <functional>

namespace qn::storefronts {

using Sleeper = std::function<void(int milliseconds)>;

// Blocks the calling thread for the time; in a job, only until the job is asked to cancel.
void sleepMilliseconds(int milliseconds);

}  // namespace qn::storefronts
