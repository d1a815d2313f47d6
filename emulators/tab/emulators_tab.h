#pragma once
// The Emulators page. Its target sits above the library screen, whose jobs and sidebar order the
// page uses.
#include "foundation/contracts.h"


namespace qn {

// Draws the Emulators page inside the main window's tab body. UI thread, every frame while selected.
void drawEmulatorsTab() QN_REQUIRES(uiThread);

}  // namespace qn
