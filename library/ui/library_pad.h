#pragma once
// What the library screen reads of the game controller and of ImGui's navigation keys in a frame.
// One place, so the screen's logic sees plain flags.
#include "foundation/contracts.h"

namespace qn {

struct LibraryPadButtons {
    bool lt = false;  // LT pressed this frame, no repeat
    bool rt = false;  // RT
    bool b = false;   // B, or Escape on the keyboard
    bool l3 = false;  // left stick click
    bool lb = false;  // LB, with key repeat
    bool rb = false;  // RB, with key repeat
    bool y = false;   // Y, no repeat
    bool a = false;   // A, or Enter on the keyboard; no repeat
    bool backTapped = false;   // Back pressed and released alone, not part of a button combination
    bool startTapped = false;  // Start pressed and released alone
    float rightStick = 0.0f;   // right minus left, -1 to 1
};

LibraryPadButtons readLibraryPad() QN_REQUIRES(uiThread);
// One of the twelve navigation keys pressed this frame, with key repeat: the arrows, the D-pad and
// the left stick.
bool navigationKeyPressed();

}  // namespace qn
