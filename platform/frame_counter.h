#pragma once
// For the end-to-end tests, which look at the window between key taps: the program writes on its
// window how many frames it has drawn and how many key events and mouse button events (presses,
// releases, wheel notches) it has taken, so a test waits for the frame that follows its key or its
// click instead of for a time; and what its status line and the whole window
// show as text, which a test cannot read from the pixels.
#include <cstdint>
#include <string>

namespace qn::platform {

// The name of the window property that holds the three numbers (32-bit cardinals: frames, keys,
// mouse button events).
inline constexpr const char* kFrameCounterProperty = "_QUARN_FRAME_COUNTER";

// The name of the window property that holds the text the window's status line shows (UTF-8).
inline constexpr const char* kStatusLineProperty = "_QUARN_STATUS_LINE";

// The name of the window property that holds the text the whole window shows (UTF-8, a line for
// each run of text drawn).
inline constexpr const char* kShownTextProperty = "_QUARN_SHOWN_TEXT";

// Sets the property on the window (X11 handles of the window's own connection) and sends it on;
// with a status line or the window's text, those properties too.
void publishFrameCounter(void* x11Display, unsigned long x11Window, uint64_t frames, uint64_t keys,
                         uint64_t pointerEvents, const std::string* statusLine = nullptr, const std::string* shownText = nullptr);

}  // namespace qn::platform
