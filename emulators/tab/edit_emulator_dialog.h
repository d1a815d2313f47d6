#pragma once
// The "Edit emulator" window: an emulator's name, program, launch template, file types, platform and
// cover shape, saved together, and below them its folders, saved at once. Open while the tab
// state's editId is set. UI thread.
#include <string>

#include "foundation/contracts.h"

namespace qn {

struct Emulator;

// "Edit..." on a card: the form takes the emulator's values; its platform is the stored one, else
// the detected one.
void openEditEmulatorWindow(const Emulator& emulator) QN_REQUIRES(uiThread);

// "Save": writes the form over the emulator (when it is still there), repairs the link groups and
// closes the window. True when the emulator left its link group by it, so the library needs the
// refresh that follows a link change. A program path that is not valid UTF-8 is refused with a
// message and the window stays open.
bool saveEditedEmulator() QN_REQUIRES(uiThread);

// Every frame; nothing while the window is closed.
void drawEditEmulatorWindow() QN_REQUIRES(uiThread);

}  // namespace qn
