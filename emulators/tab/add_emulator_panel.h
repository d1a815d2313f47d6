#pragma once
#include "foundation/contracts.h"


namespace qn {

// The "Add emulator" panel: the new-emulator form with its preset list, pickers, combos and pending
// game folders. UI thread, every frame while its header is open.
void drawAddEmulatorPanel() QN_REQUIRES(uiThread);

}  // namespace qn
