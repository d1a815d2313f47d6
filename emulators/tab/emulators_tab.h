#pragma once
// The Emulators page. It uses the library's plain logic (its jobs and sidebar order), never the
// library screen.
#include "foundation/contracts.h"


namespace qn {

// Draws the Emulators page inside the main window's tab body. UI thread, every frame while selected.
void drawEmulatorsTab() QN_REQUIRES(uiThread);

}  // namespace qn
