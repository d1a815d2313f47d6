#pragma once
// Window-manager hints for the frame of a window.

namespace qn::platform {

// Asks the window manager to draw the window's title bar in its dark variant. X11 only (display
// and window are the X11 handles); the window manager may ignore it.
void preferDarkTitleBar(void* x11Display, unsigned long x11Window);

}  // namespace qn::platform
