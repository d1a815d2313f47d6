#pragma once
// For the end-to-end tests, which look at the window between key taps: the program writes on its
// window how many frames it has drawn and how many key events it has handed to its interface, so a
// test waits for the frame that follows its key instead of for a time.
#include <cstdint>

namespace qn::platform {

// The name of the window property that holds the two numbers (32-bit cardinals: frames, keys).
inline constexpr const char* kFrameCounterProperty = "_QUARN_FRAME_COUNTER";

// Sets the property on the window (X11 handles of the window's own connection) and sends it on.
void publishFrameCounter(void* x11Display, unsigned long x11Window, uint64_t frames, uint64_t keys);

}  // namespace qn::platform
