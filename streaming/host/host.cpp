#include "streaming/host/host.h"

#include "foundation/log.h"

// The streaming host is not part of this build yet: no host ever runs, so there is nothing to stop
// and no bit rate to report. Brightness and sleep belong to it and say in the log that they did
// nothing.
namespace qn::host {

void stop() {}

int32_t currentBitrate() {
    return 0;
}

void stepBrightness(int step) {
    log("Brightness step " + std::to_string(step) + " ignored: not available in this build");
}

void suspendPc() {
    log("Sleep request ignored: not available in this build");
}

}  // namespace qn::host
