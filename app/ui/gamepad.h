#pragma once
// The gamepad service: its poll thread, the per-frame feed into the interface, and the count of
// open file dialogs that it drives with pad buttons.

namespace qn::controller {

void start();
void stop();
// UI thread, once per frame before the UI frame begins.
void frameUpdate();

// Around every modal file dialog; accelerator is the letter of the dialog's OK button.
void beginFileDialog(char accelerator);
void endFileDialog();
// Number of file dialogs open now.
int fileDialogDepth();

}  // namespace qn::controller
