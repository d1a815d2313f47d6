#pragma once
// Keeps the raised threads of this process raised. One thread of its own, started when there is
// something to keep and ending when every kept thread has ended (or with the process), asks
// again for what RealtimeKit refused for now, and raises again a thread that stepped down at the
// run limit.
//
// Asking again respects what rtkit-daemon serves one user (realtime_kit.h): the first time once
// its burst has passed (its length and a second, then a little more by chance, so that processes
// of one user refused together do not come back together), then each time twice as late, at most
// every five minutes. The process asks again with at most a third of a burst's requests in any
// burst, so that the host and two guests of one user fit in one, and stops at the first refusal.
//
// A thread that stepped down ran half a run limit without a pause: it may be one that never
// pauses. It is raised again after a second, and each time it steps down again within a minute of
// its raise the pause doubles, up to a minute, so a thread that keeps running away holds its core
// for a small share of the time only.
#include <sys/types.h>

#include <string>

#include "platform/linux/realtime_kit.h"
#include "platform/thread_priority.h"

namespace qn::platform {

// A thread of this process, its kind and how it is to stand, and where its lines go.
struct KeptThread {
    pid_t thread = 0;
    ThreadWork work = ThreadWork::Picture;
    WantedStanding wanted;
    RaiseLog log = nullptr;
};

// RealtimeKit refused to raise the thread for now (`why`): it is asked again later. The first such
// refusal of a kind in the process is logged.
void askAgainLater(const KeptThread& kept, const RealtimeKitLimits& limits, const std::string& why);

// The thread has real-time priority now. Where the process limits how long a real-time thread may
// run without a pause, it is watched while it lives and raised again when it stepped down.
void keepRealtime(const KeptThread& kept);

// The line said once a kind in this process for one sort of news: true when `key` is new.
bool firstTimeFor(ThreadWork work, const std::string& key);

}  // namespace qn::platform
