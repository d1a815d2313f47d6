#pragma once
// Key presses sent to the window in front, as if typed on the keyboard (XTest on X11). Keys are
// named by Windows virtual-key numbers, the numbering the controller shortcuts are written in:
// 9 Tab, 13 Enter, 16 Shift, 17 Control, 18 Alt, 27 Escape, 32 Space, 37-40 arrows, 65-90 letters,
// 117 F6.
#include <cstdint>
#include <string>
#include <vector>

namespace qn::platform {

// Each modifier down in order, the key down and up, the modifiers up in reverse order. False when
// keys cannot be sent (no X server, no XTest, Wayland) or the key has no place on the keyboard.
bool sendKeyChord(const std::vector<uint16_t>& modifiers, uint16_t key);

// Types the text character by character. False when keys cannot be sent.
bool typeText(const std::string& text);

}  // namespace qn::platform
