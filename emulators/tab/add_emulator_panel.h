#pragma once

namespace qn {

// The "Add emulator" panel: the new-emulator form with its preset list, pickers, combos and pending
// game folders. UI thread, every frame while its header is open.
void drawAddEmulatorPanel();

}  // namespace qn
