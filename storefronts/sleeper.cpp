/*
 * Converts a plain millisecond count into the typed duration the cancellable wait takes.
 */
#include "storefronts/sleeper.h"

#include <chrono>

#include "foundation/job_runner.h"

namespace qn::storefronts {

void sleepMilliseconds(int milliseconds) {
    sleepUnlessCancelled(std::chrono::milliseconds(milliseconds));
}

}  // namespace qn::storefronts
