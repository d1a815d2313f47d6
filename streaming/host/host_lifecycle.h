#pragma once
// Starting and stopping the streaming host. News comes back through the callbacks given to start.
#include <string>

#include "streaming/host/host_callbacks.h"

namespace qn::host {

// Opens the six host ports (28765-28770), starts the service threads and posts the "Hosting at"
// line. False with the reason in `why` when a host runs already or a port cannot be opened.
bool start(const HostCallbacks& callbacks, std::string& why);
// Stops hosting when a host runs (sockets, threads, connections); returns at once otherwise.
// Never call it from a callback.
void stop();
bool isHosting();

}  // namespace qn::host
