#pragma once
// The on-screen keyboard's window (onscreen_keyboard.h holds what it edits), drawn with the kit's
// widgets. UI thread only.
#include "foundation/contracts.h"

namespace qn::input {

// Overlay pass, once per frame.
void drawKeyboard() QN_REQUIRES(uiThread);

}  // namespace qn::input
