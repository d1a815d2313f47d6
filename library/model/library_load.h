#pragma once
// Start-up's load of the library, on a job of its own, so that a large library never holds up the
// window. The job takes the store's lock before startLibraryLoad returns and keeps it until the lists
// are whole: the screens, which only try the lock, show "Updating the library..." meanwhile, and
// whatever waits for the lock (the start-up clean-up, a scan, an edit) runs on the whole library.
#include <functional>

#include "foundation/job_runner.h"

namespace qn {

struct Store;

// Loads the open store (opened with Store::Load::Later), then runs afterLoad on the same job under
// the lock (start-up's one-time changes that need the library). A load that fails or is stopped
// leaves the lists as they were and skips afterLoad; so does one that finds the file damaged. The
// job's handle: cancelling it (at shutdown) asks a running load to give up and returns at once;
// closing the store afterwards waits for the job to let go of the lock.
JobHandle startLibraryLoad(Store& store, std::function<void()> afterLoad);

}  // namespace qn
