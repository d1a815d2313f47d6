#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace qn::platform {

bool raiseThreadForSound() {
    const sched_param realtime{4};
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &realtime) == 0) return true;
    for (int nice = -10; nice < 0; nice += 5) {
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0) return true;
    }
    return false;
}

}  // namespace qn::platform
