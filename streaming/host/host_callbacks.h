#pragma once
// What the streaming host tells the program that started it, given to start.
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
