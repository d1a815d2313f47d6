/*
 * Tells whether a window can be seen at all, so far as X and the window manager report it. The
 * constructor selects the events it needs and reads the starting state; after that, follow() must
 * be given the connection's events and updates three separate flags. hidden() combines those flags
 * without asking the server. Full-screen windows above ours are kept as a list, so that a move of
 * our own window needs only a new comparison.
 */
#include "platform/window_visibility.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <optional>

#include "platform/linux/x11/x11_errors.h"
#include "platform/linux/x11/x11_properties.h"

namespace qn::platform {
namespace {

// Where the window's inside lies on the screen; nothing when the window has gone.
std::optional<WindowArea> areaOf(Display* display, Window window) {
    // The window may belong to another program and close between the two requests; the trap
    // catches the error that follows.
    X11ErrorTrap trap(display);
    Window root = None, child = None;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
    // XGetGeometry gives a position relative to the parent, which may be the window manager's
    // frame. Translating the window's own corner 0, 0 replaces it with the place on the root.
    if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) return std::nullopt;
    if (trap.failed()) return std::nullopt;
    return WindowArea{x, y, static_cast<int>(width), static_cast<int>(height)};
}

// Shared edges count as inside. In an outer area of 0, 0, 1920 x 1080, an inner one of the same
// size fits, but moved to x = 1 it ends at 1921 and does not.
bool contains(const WindowArea& outer, const WindowArea& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

}  // namespace

// One window has to cover the whole area by itself; two that cover half each do not count. With
// nothing above, the answer is false.
bool coveredByFullScreenWindow(const WindowArea& area, const std::vector<WindowAbove>& above) {
    return std::any_of(above.begin(), above.end(), [&](const WindowAbove& w) {
        return w.fullScreen && !w.hidden && contains(w.area, area);
    });
}

// What follow() keeps up to date between events. Each flag has its own source and is changed
// without touching the others, so one cause ending does not hide another that still holds.
struct WindowVisibility::State {
    Display* display = nullptr;
    Window window = None;
    Window root = None;
    Atom wmState = None, wmStateHidden = None, wmStateFullScreen = None, stacking = None, activeWindow = None;

    bool obscured = false;  // the window system says no pixel of the window shows
    bool wmHidden = false;  // the window manager hid the window (minimised)
    std::vector<WindowAbove> fullScreenAbove;  // the full-screen windows stacked above ours
    // The last result of checkCover(); it goes stale unless that runs after each change of the
    // list or of our own area.
    bool coveredByFullScreen = false;

    bool hasState(Window w, Atom state) {
        const std::vector<unsigned long> states = listProperty(display, w, wmState, XA_ATOM);
        return std::find(states.begin(), states.end(), state) != states.end();
    }

    // The window manager lists the windows bottom to top; the full-screen ones above ours count.
    void readStacking() {
        // Emptied first, so a window missing from the stacking list is not left with covers from
        // an earlier reading.
        fullScreenAbove.clear();
        const std::vector<unsigned long> order = listProperty(display, root, stacking, XA_WINDOW);
        auto ours = std::find(order.begin(), order.end(), window);
        if (ours == order.end()) return;
        for (auto it = ours + 1; it != order.end(); ++it) {
            // A window may close while it is asked about: it then covers nothing.
            X11ErrorTrap trap(display);
            const std::vector<unsigned long> states = listProperty(display, *it, wmState, XA_ATOM);
            const bool fullScreen = std::find(states.begin(), states.end(), wmStateFullScreen) != states.end();
            const bool hidden = std::find(states.begin(), states.end(), wmStateHidden) != states.end();
            // A trap for each window lets one that has closed be skipped without losing the rest.
            if (trap.failed() || !fullScreen || hidden) continue;
            if (const std::optional<WindowArea> area = areaOf(display, *it)) {
                fullScreenAbove.push_back({*area, true, false});
            }
        }
    }

    void checkCover() {
        // With no full-screen window above there is nothing to compare, which saves the requests
        // for our own area.
        const std::optional<WindowArea> area = fullScreenAbove.empty() ? std::nullopt : areaOf(display, window);
        coveredByFullScreen = area && coveredByFullScreenWindow(*area, fullScreenAbove);
    }
};

WindowVisibility::WindowVisibility(void* x11Display, unsigned long x11Window) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.display = static_cast<Display*>(x11Display);
    s.window = x11Window;
    // The flags keep their false defaults, so hidden() answers false after this.
    if (s.display == nullptr || s.window == None) return;
    X11ErrorTrap trap(s.display);
    s.root = DefaultRootWindow(s.display);
    s.wmState = XInternAtom(s.display, "_NET_WM_STATE", False);
    s.wmStateHidden = XInternAtom(s.display, "_NET_WM_STATE_HIDDEN", False);
    s.wmStateFullScreen = XInternAtom(s.display, "_NET_WM_STATE_FULLSCREEN", False);
    s.stacking = XInternAtom(s.display, "_NET_CLIENT_LIST_STACKING", False);
    s.activeWindow = XInternAtom(s.display, "_NET_ACTIVE_WINDOW", False);
    // Added to what the toolkit already asked of the window and the root, on the same connection.
    XWindowAttributes attributes;
    // XSelectInput replaces the connection's whole mask for a window. Without the bits already
    // set, the toolkit would stop getting its own events.
    if (XGetWindowAttributes(s.display, s.window, &attributes)) {
        XSelectInput(s.display, s.window,
                     attributes.your_event_mask | VisibilityChangeMask | PropertyChangeMask | StructureNotifyMask);
    }
    if (XGetWindowAttributes(s.display, s.root, &attributes)) {
        XSelectInput(s.display, s.root, attributes.your_event_mask | PropertyChangeMask);
    }
    // Read after the events are selected, so a change made during the set-up still arrives as an
    // event.
    s.wmHidden = s.hasState(s.window, s.wmStateHidden);
    s.readStacking();
    s.checkCover();
    trap.failed();  // the errors of these requests are this trap's, not strays
}

// Defined here, where State is a complete type, as the unique_ptr needs to delete it.
WindowVisibility::~WindowVisibility() = default;

void WindowVisibility::follow(const void* x11Event) {
    State& s = *state_;
    if (s.display == nullptr || x11Event == nullptr) return;
    const XEvent& event = *static_cast<const XEvent*>(x11Event);
    X11ErrorTrap trap(s.display);
    switch (event.type) {
    case VisibilityNotify:
        // The server reports this only on a change, so the flag keeps its last value between
        // events.
        if (event.xvisibility.window == s.window) s.obscured = event.xvisibility.state == VisibilityFullyObscured;
        break;
    case PropertyNotify:
        if (event.xproperty.window == s.window && event.xproperty.atom == s.wmState) {
            s.wmHidden = s.hasState(s.window, s.wmStateHidden);
        } else if (event.xproperty.window == s.root &&
                   (event.xproperty.atom == s.stacking || event.xproperty.atom == s.activeWindow)) {
            // Another window coming to the front can change both the order and which windows are
            // full-screen, so the list is built anew before the comparison.
            s.readStacking();
            s.checkCover();
        }
        break;
    case ConfigureNotify:
        // Our window moved or changed size while the list above it stayed the same, so only the
        // comparison is repeated.
        if (event.xconfigure.window == s.window) s.checkCover();
        break;
    default:
        break;
    }
}

bool WindowVisibility::hidden() const {
    return state_->obscured || state_->wmHidden || state_->coveredByFullScreen;
}

}  // namespace qn::platform
