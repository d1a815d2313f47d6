#pragma once
// The Streaming page of the main window: hosting this PC (start and stop, picture limits, the
// controller check, addresses, pairing, players, remote co-op, paired devices, activity) beside
// joining another computer's session in the streaming window.
#include "foundation/contracts.h"


namespace qn {

// Draws the page inside the main window's tab body and acts on the controls used in this frame.
// UI thread, every frame while selected, after the UI-thread tasks have run.
void drawStreamingTab() QN_REQUIRES(uiThread);

}  // namespace qn
