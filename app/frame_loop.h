#pragma once
// The frame loop: events, the per-frame work of the services in a fixed order, the main page, the
// overlays, and presenting the frame with vertical sync. While nothing of the window can be seen
// it draws nothing and sleeps until an event or a posted task comes. Runs on the UI thread until
// the main window closes.
#include "foundation/contracts.h"


namespace qn::platform {
struct InstanceLock;
}

namespace qn {

// lock: the single-instance lock, whose raise requests from later starts are served each turn.
void runFrameLoop(platform::InstanceLock& lock) QN_REQUIRES(uiThread);

}  // namespace qn
