#pragma once
// The frame loop: events, the per-frame work of the services in a fixed order, the main page, the
// overlays, and presenting the frame with vertical sync. Runs on the UI thread until the main
// window closes.
#include "foundation/contracts.h"


namespace qn::platform {
struct InstanceLock;
}

namespace qn {

// lock: the single-instance lock, whose raise requests from later starts are served each turn.
void runFrameLoop(platform::InstanceLock& lock) QN_REQUIRES(uiThread);

}  // namespace qn
