#pragma once
// The window manager's frame around a window of ours, known before the window is shown, so that
// the window can be made the size the frame leaves for its inside from the start (a window made
// the right size only after it is shown grows by the frame wherever the window manager keeps the
// first size, as it does for a window shown maximised).
#include <optional>

namespace qn::platform {

// Pixels of frame on each side of the window's inside.
struct FrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// Asks the window manager what frame it will put around the window (which is not shown yet) and
// waits up to `timeoutMs` for its answer. None where no window manager runs or it does not answer
// that question. X11 only (display and window are the X11 handles of the window's connection,
// which this does not read from).
std::optional<FrameExtents> askFrameExtents(void* x11Display, unsigned long x11Window, int timeoutMs);

}  // namespace qn::platform
