#pragma once
// The one host of the process and the lock around it. Every qn::host function that works on the
// host takes this lock first; the service threads and connections never take it (they hold the
// host itself).
#include <memory>

#include "foundation/mutex.h"

namespace qn::host {

struct Host;

struct RunningHost {
    ~RunningHost();  // takes down a host still running
    Mutex lock;
    std::shared_ptr<Host> host QN_GUARDED_BY(lock);  // null while the PC is not hosting
};

RunningHost& runningHost();

}  // namespace qn::host
