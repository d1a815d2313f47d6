#pragma once
// The one host of the process and the lock around it, which every qn::host function that works on
// the host takes (first of the host's locks: host_record.h); the service threads and connections
// never take it (they hold the host itself).
#include <memory>

#include "platform/mutex.h"

namespace qn::host {

struct Host;

struct RunningHost {
    ~RunningHost();  // takes down a host still running
    Mutex lock;
    std::shared_ptr<Host> host QN_GUARDED_BY(lock);  // null while the PC is not hosting
};

RunningHost& runningHost();

}  // namespace qn::host
