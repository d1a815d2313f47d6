/*
 * Asks the window manager how wide a frame it puts around a window, and waits a limited time for
 * the answer. The request is a message to the root window; the answer appears as a property on the
 * window itself. askFrameExtents() does all this on a second connection to the same server,
 * watches the window for property changes there, and reads the property again after each wake-up.
 * A missing window manager, a vanished window or a timeout gives no value.
 */
#include "platform/window_frame.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/linux/x11/x11_errors.h"
#include "platform/linux/x11/x11_properties.h"

namespace qn::platform {
namespace {

// A connection of its own, so that no event meant for the window's toolkit is taken from it.
struct OwnConnection {
    explicit OwnConnection(const char* name) : display(XOpenDisplay(name)) {}
    ~OwnConnection() {
        if (display != nullptr) XCloseDisplay(display);
    }
    // The connection has one owner; a copy would close the same display twice.
    OwnConnection(const OwnConnection&) = delete;
    OwnConnection& operator=(const OwnConnection&) = delete;
    Display* display;
};

std::optional<FrameExtents> readExtents(Display* display, Window window, Atom extents) {
    const std::vector<unsigned long> values = listProperty(display, window, extents, XA_CARDINAL);
    // Any other count, including an absent property, means there is no usable answer yet.
    if (values.size() != 4) return std::nullopt;
    // Limited before the cast, so a huge value cannot turn negative as an int: 30 stays 30, and
    // 0xFFFFFFFF becomes 4096.
    const auto side = [](unsigned long v) { return static_cast<int>(std::min<unsigned long>(v, 4096)); };
    return FrameExtents{side(values[0]), side(values[1]), side(values[2]), side(values[3])};
}

}  // namespace

std::optional<FrameExtents> askFrameExtents(void* x11Display, unsigned long x11Window, int timeoutMs) {
    auto* windowDisplay = static_cast<Display*>(x11Display);
    if (windowDisplay == nullptr || x11Window == 0) return std::nullopt;
    // Opened by the name of the caller's display, so it reaches the same server, where the
    // window's number means the same window.
    OwnConnection own(DisplayString(windowDisplay));
    Display* display = own.display;
    if (display == nullptr) return std::nullopt;
    X11ErrorTrap trap(display);  // the window may go while this waits
    const Window root = DefaultRootWindow(display);
    const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    // Only a window manager that says it answers is asked: nobody else would.
    const std::vector<unsigned long> supported =
        listProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM);
    if (std::find(supported.begin(), supported.end(), request) == supported.end()) return std::nullopt;
    if (listProperty(display, root, XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW).empty()) {
        return std::nullopt;
    }

    // Watching starts before the request goes out, so a quick answer is not missed by the
    // selection.
    XSelectInput(display, x11Window, PropertyChangeMask);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = x11Window;
    message.xclient.message_type = request;
    message.xclient.format = 32;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    // Errors come back asynchronously. The round trip brings in one caused by a window that is
    // already gone, so the trap can tell before any waiting.
    XSync(display, False);
    if (trap.failed()) return std::nullopt;

    // A fixed end point, so wake-ups for other properties do not lengthen the total wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Read before the time is checked, so an answer that arrives just as the wait runs out is
        // still returned, and a timeout of 0 still gets one look.
        if (std::optional<FrameExtents> answer = readExtents(display, x11Window, extents)) return answer;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // poll() takes a negative time as waiting without end, so the loop must stop here first.
        if (left.count() <= 0 || trap.failed()) return std::nullopt;
        // The answer is a change of the window's property, which wakes the wait.
        pollfd ready{ConnectionNumber(display), POLLIN, 0};
        // The result does not matter: a change, a signal and a timeout all lead back to the read
        // above.
        poll(&ready, 1, static_cast<int>(left.count()));
    }
}

}  // namespace qn::platform
