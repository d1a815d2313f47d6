#pragma once
// Which of the two ways the user is working with, controller or mouse-and-keyboard, decided frame by
// frame; the controller rules that belong to no single screen; and the key events of remote players
// that the streaming host hands on. UI thread only.
#include "foundation/contracts.h"


namespace qn::input {

// First step of the overlay pass, once per frame.
void updateInputMode() QN_REQUIRES(uiThread);
// Once per frame, right after the UI frame begins.
void gamepadShortcuts();
// A popup is open, or navigation is in a window other than the main window.
bool otherWindowFocused();
// The library screen drives its cover grid with the pad only while this holds.
bool navigationAllowed();
// One key event of a remote player: virtual keys 154-156 and the pad keys 195-218.
void onRemoteKey(int vk, bool down) QN_REQUIRES(uiThread);

}  // namespace qn::input
