#pragma once
// RealtimeKit on the system bus: its requests, what it answers, and the limits it serves a user
// within. Each request goes over a private connection of its own.
#include <sys/types.h>

#include <string>

#include "platform/thread_priority.h"

namespace qn::platform {

// What a thread is to get: a real-time priority (0: none), else a nice value.
struct WantedStanding {
    int realtime = 0;
    int nice = 0;
};

// What rtkit-daemon serves one user: requests in a burst of some seconds, and threads at once. Read
// from the command line of the daemon that answers, where it can be read; its defaults otherwise.
struct RealtimeKitLimits {
    int burstSeconds = 20;
    int requestsPerBurst = 25;
    int threadsPerUser = 25;
};

// Parses rtkit-daemon's command line (its arguments one after another, each ended by a NUL byte, as
// /proc/PID/cmdline has them) over the defaults.
RealtimeKitLimits parseRealtimeKitLimits(const std::string& commandLine);

// Asks RealtimeKit for real-time priority (unless none is wanted, or the thread is not of this
// process), else for a higher priority. A refusal for now (RealtimeKit's limits, or no answer in
// time on a busy machine) leaves the lesser means unasked, which would be refused for the same
// reason; it sets askAgain (and `limits`, where RealtimeKit refused) then.
ThreadRaise askRealtimeKit(pid_t process, pid_t thread, WantedStanding wanted, RealtimeKitLimits& limits);

// How long a real-time thread of this process may run without a pause before it steps down to an
// ordinary thread (at half of RealtimeKit's limit); 0 while no limit is set.
long realtimeRunMicroseconds();

}  // namespace qn::platform
