#pragma once

namespace qn {

// Draws the Emulators page inside the main window's tab body. UI thread, every frame while selected.
void drawEmulatorsTab();

}  // namespace qn
