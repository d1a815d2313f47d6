#pragma once
// The on-screen keyboard that types into the shared text fields in controller mode.
#include <string>

namespace qn::input {

// Every shared text field registers its string each time it is drawn.
void registerTextTarget(std::string* target);
// Opens the keyboard for the field; only in controller mode and while the keyboard is closed.
void openKeyboard(std::string* target, const char* label, bool multiline);
// Overlay pass, once per frame.
void drawKeyboard();

}  // namespace qn::input
