/*
 * Passes the work kind to the platform layer and logs each reported line.
 */
#include "streaming/host/stream_threads.h"

#include <string>

#include "foundation/log.h"

namespace qn::host {

void raiseStreamThread(platform::ThreadWork work) {
    platform::raiseThreadFor(work, [](const std::string& line) { log("Streaming host: " + line); });
}

}  // namespace qn::host
