#pragma once
// The gamepad service: a poll thread for the controller combinations that work in any program, the
// per-frame feed of the pads into the interface, and the count of open file dialogs that it drives
// with pad buttons.
#include "foundation/contracts.h"


namespace qn::controller {

// The poll thread, from start-up to shutdown.
void start();
void stop();
// UI thread, once per frame before the UI frame begins: pads and remote keys into the interface.
void frameUpdate() QN_REQUIRES(uiThread);
// A lone press of Start (start true) or View that was let go this frame.
bool buttonTapped(bool start) QN_REQUIRES(uiThread);

// A remote player's pad key (ImGui gamepad key numbers 632-655), UI thread only.
void setRemoteKey(int imguiKey, bool down);
bool remoteKeyDown(int imguiKey);

// Around every modal file dialog; accelerator is the letter of the dialog's OK button.
void beginFileDialog(char accelerator);
void endFileDialog();
// Number of file dialogs open now.
int fileDialogDepth();

}  // namespace qn::controller

namespace qn {
// One brightness step on a thread of its own; dropped while the previous step still runs.
void stepBrightnessAsync(int step);
}  // namespace qn
