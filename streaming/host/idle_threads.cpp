#include "streaming/host/host_record.h"
#include "streaming/host/service_threads.h"

// This build has no input intake yet. Its thread keeps its place in the start order and waits for
// the stop, so hosting, pairing and seats work without it.
namespace qn::host {

void inputThread(Host& host) {
    host.waitForStop();
}

}  // namespace qn::host
