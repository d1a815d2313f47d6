#include "streaming/host/host_record.h"
#include "streaming/host/service_threads.h"

// This build has no screen capture or sound capture yet. Their threads keep their
// place in the start order and wait for the stop, so hosting, pairing and seats work without them.
namespace qn::host {

void videoUdpThread(Host& host) {
    host.waitForStop();
}

void captureThread(Host& host) {
    host.waitForStop();
}

void audioCaptureThread(Host& host) {
    host.waitForStop();
}

}  // namespace qn::host
