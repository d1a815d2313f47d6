#pragma once
// Switching between mouse-and-keyboard and controller mode, and the gamepad shortcuts of the main
// window.

namespace qn::input {

// First step of the overlay pass, once per frame.
void updateInputMode();
// Once per frame, right after the UI frame begins.
void gamepadShortcuts();

}  // namespace qn::input
