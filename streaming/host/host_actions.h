#pragma once
// What a player's keys may do to this PC itself: put it to sleep and step the screen's
// brightness. A record of its own so tests can put recorders in their place and never sleep the
// machine they run on.
#include <functional>

namespace qn::host {

struct HostActions {
    std::function<void()> suspend;
    std::function<void(int step)> stepBrightness;  // -1 or +1
};

// The actions the next host start uses: sleep and brightness of this computer unless replaced.
// Returns the ones it replaces.
HostActions setHostActions(HostActions actions);
HostActions hostActions();

}  // namespace qn::host
