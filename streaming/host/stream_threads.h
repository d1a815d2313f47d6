#pragma once
// The host's picture and sound threads ask for the priority their work needs from here, apart from
// the service threads (service_threads.h) that hand connections to them.
#include "platform/thread_priority.h"

namespace qn::host {

// Raises the calling stream thread (platform/thread_priority.h); the log says how, once.
void raiseStreamThread(platform::ThreadWork work);

}  // namespace qn::host
