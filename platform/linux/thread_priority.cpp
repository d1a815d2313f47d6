#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace qn::platform {

namespace {

// Round-robin real-time at `realtime`, else the strongest nice value from `nice` up to -1 that this
// user may take. New threads inherit either (no reset on fork: the encoder's helpers must keep it).
bool raiseThread(int realtime, int nice) {
    const sched_param parameters{realtime};
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &parameters) == 0) return true;
    for (; nice < 0; nice += 5) {
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0) return true;
    }
    return false;
}

}  // namespace

// The sound server's own threads run at real-time 5.
bool raiseThreadForSound() { return raiseThread(4, -10); }

bool raiseThreadForPicture() { return raiseThread(2, -5); }

}  // namespace qn::platform
