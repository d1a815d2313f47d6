#pragma once
// The raise of one thread, every way in turn (thread_priority.cpp); the keeper of raised threads
// (raise_keeper.h) asks again with it.
#include <sys/types.h>

#include <string>

#include "platform/linux/realtime_kit.h"
#include "platform/thread_priority.h"

namespace qn::platform {

WantedStanding wantedFor(ThreadWork work);

// "sound threads" or "picture threads", as the log names a kind.
const char* kindText(ThreadWork work);

// RealtimeKit's real-time, the user's own real-time, RealtimeKit's higher priority, the user's own
// higher priority, in this order, for a thread of this process or another process's main thread.
// `limits` gets RealtimeKit's limits when it refused for now, and `kitWhy` what it said.
ThreadRaise raiseThreadAs(pid_t process, pid_t thread, WantedStanding wanted, RealtimeKitLimits& limits,
                          std::string* kitWhy = nullptr);

// Whether the thread of this process has real-time priority now (the kernel's word).
bool hasRealtime(pid_t thread);

}  // namespace qn::platform
