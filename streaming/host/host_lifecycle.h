#pragma once
// Starting and stopping the streaming host. News comes back through the callbacks given to start.
#include <functional>
#include <string>

namespace qn {

// Each may be empty. They run on whichever thread raised the event, often while a host lock is
// held: they must only record or post work and never call back into qn::host.
struct HostCallbacks {
    std::function<void(const std::string& text)> status;  // a one-line message for the user
    std::function<void(const std::string& deviceId, const std::string& name)> pairRequest;
    std::function<void()> changed;  // pairing, seats, session or relay changed: refresh snapshots
    std::function<void(int virtualKey, bool down)> key;  // a player's key meant for Quarn itself
};

}  // namespace qn

namespace qn::host {

// Opens the six host ports (28765-28770), starts the service threads and posts the "Hosting at"
// line. False with the reason in `why` when a host runs already or a port cannot be opened.
bool start(const HostCallbacks& callbacks, std::string& why);
// Stops hosting when a host runs (sockets, threads, connections); returns at once otherwise.
// Never call it from a callback.
void stop();
bool isHosting();

}  // namespace qn::host
