#pragma once
// A scan runs as a job: once its job is asked to cancel (the program is closing), it stops at the
// next folder, file or game it comes to, and its store batch keeps nothing of it. Its helpers may
// stop early on their own; the pass then stops at its next check, so nothing partial is kept.
#include "foundation/job_runner.h"

namespace qn::scanner {

// Thrown through the pass, out of its store batch, when the scan's job was asked to cancel.
struct ScanCancelled {};

// Throws ScanCancelled when the scan's job was asked to cancel; nothing outside a job.
inline void stopIfCancelled() {
    if (currentJobCancelled()) throw ScanCancelled{};
}

}  // namespace qn::scanner
