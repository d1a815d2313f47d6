#pragma once
// Whether a window of ours can be seen at all, so that its frame loop draws nothing while it
// cannot: hidden by the window manager (minimised), wholly covered by other windows, or behind a
// full-screen window on its monitor (on desktops that composite windows, the window system calls
// every window visible, and the stacking of full-screen windows is the only sign). On X11 the
// window's own connection tells through its events, which the window's toolkit hands over here.
#include <memory>
#include <vector>

namespace qn::platform {

struct WindowArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A window the window manager keeps above ours.
struct WindowAbove {
    WindowArea area;
    bool fullScreen = false;
    bool hidden = false;  // minimised
};

// Whether one full-screen window among those above, not itself hidden, covers all of `area`.
bool coveredByFullScreenWindow(const WindowArea& area, const std::vector<WindowAbove>& above);

class WindowVisibility {
public:
    // The X11 handles of the window and of the connection it was made through. Asks that
    // connection for the events that tell (the window's visibility, the desktop's stacking).
    WindowVisibility(void* x11Display, unsigned long x11Window);
    ~WindowVisibility();
    WindowVisibility(const WindowVisibility&) = delete;
    WindowVisibility& operator=(const WindowVisibility&) = delete;

    // One event that arrived on that connection (an XEvent); others' events are passed over.
    void follow(const void* x11Event);
    // Whether nothing of the window can be seen, as the events so far say.
    bool hidden() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qn::platform
