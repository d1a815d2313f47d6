#pragma once
// A fixed number of worker threads that share one list of work (the Epic catalog look-ups, the
// cover checks): each worker takes items from state shared by the caller until none are left.
#include <functional>
#include <string>

namespace qn::storefronts {

// Runs `worker` on `count` threads at once and returns when all of them have finished. When fewer
// threads can be started, the calling thread runs the worker as well, so the work still all gets
// done. `what` names the work in the log line that says so. Run in a job, the threads are part of
// it: the job's cancel reaches them (their requests give up, and a worker stops taking work).
void runWorkers(int count, const std::function<void()>& worker, const std::string& what);

}  // namespace qn::storefronts
