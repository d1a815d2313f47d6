#pragma once
// A request to end this process from outside (SIGTERM, or Ctrl+C in a terminal), as a flag that a
// program loop looks at instead of being killed in the middle of its work.
#include <atomic>

namespace qn::platform {

// Catches the requests from the first call on; the flag turns true when one arrives.
const std::atomic<bool>& catchTerminationRequests();

}  // namespace qn::platform
