#include "platform/remote_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/dpms.h>
#include <X11/keysym.h>

#include <cstdio>

#include "platform/linux/x11/virtual_keys.h"
#include "platform/linux/x11/x11_connection.h"

namespace qn::platform {
namespace {

// The area of the RandR primary output when it is lit.
std::optional<ScreenArea> primaryOutputArea(Display* display, Window root) {
    int event = 0, error = 0;
    if (!XRRQueryExtension(display, &event, &error)) return std::nullopt;
    const RROutput primary = XRRGetOutputPrimary(display, root);
    if (primary == None) return std::nullopt;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (resources == nullptr) return std::nullopt;
    std::optional<ScreenArea> area;
    if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, primary)) {
        if (output->crtc != None) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc)) {
                if (crtc->width > 0 && crtc->height > 0) {
                    area = ScreenArea{crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height)};
                }
                XRRFreeCrtcInfo(crtc);
            }
        }
        XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);
    return area;
}

// The primary monitor's area, read again only when RandR says the screen changed: a burst of
// moves must not cost a server round trip each for a size that hardly ever changes.
struct MonitorCache {
    unsigned long connection = 0;  // the connection the cache and the RandR watch belong to
    int randrEvent = -1;         // first event number of RandR; -1 without it
    std::optional<ScreenArea> area;
};
MonitorCache monitorCache;  // used under the session's lock

std::optional<ScreenArea> readPrimaryMonitor(Display* display) {
    const int screen = DefaultScreen(display);
    if (auto area = primaryOutputArea(display, RootWindow(display, screen))) return area;
    return ScreenArea{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
}

// Takes the events the connection has received without asking the server; true when RandR
// reported a change of screen, monitor or output.
bool screenChanged(Display* display, int randrEvent) {
    bool changed = false;
    while (XEventsQueued(display, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (randrEvent < 0) continue;
        XRRUpdateConfiguration(&event);
        changed = changed || event.type == randrEvent + RRScreenChangeNotify || event.type == randrEvent + RRNotify;
    }
    return changed;
}

}  // namespace

bool remoteInputAvailable(std::string& why) {
    X11Session session;
    if (session.display() == nullptr) {
        why = session.why();
        return false;
    }
    if (!session.hasXTest()) {
        why = "the X server does not take made-up input (no XTest extension)";
        return false;
    }
    return true;
}

std::optional<ScreenArea> primaryMonitor() {
    X11Session session;
    Display* display = session.display();
    if (display == nullptr) return std::nullopt;
    MonitorCache& cache = monitorCache;
    if (cache.connection != session.connectionId()) {
        cache = MonitorCache{};
        cache.connection = session.connectionId();
        int event = 0, error = 0;
        if (XRRQueryExtension(display, &event, &error)) {
            cache.randrEvent = event;
            XRRSelectInput(display, DefaultRootWindow(display),
                           RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        }
    } else if (cache.randrEvent < 0 || screenChanged(display, cache.randrEvent)) {
        cache.area.reset();
    }
    if (!cache.area) cache.area = readPrimaryMonitor(display);
    return cache.area;
}

std::optional<CursorPosition> cursorPosition() {
    X11Session session;
    Display* display = session.display();
    if (display == nullptr) return std::nullopt;
    Window root = None, child = None;
    int x = 0, y = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY, &mask)) {
        return std::nullopt;  // the pointer is on another screen
    }
    return CursorPosition{x, y};
}

bool moveCursorTo(int x, int y) {
    X11Session session;
    Display* display = session.display();
    if (!session.hasXTest()) return false;
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    // Synced, so whatever looks at the screen next sees the input done.
    XSync(display, False);
    return true;
}

bool sendCursorTo(int x, int y) {
    X11Session session;
    Display* display = session.display();
    if (!session.hasXTest()) return false;
    // Goes out with the next call that waits, or once Xlib's buffer is full: a burst of moves
    // then costs the server one read of many.
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    return true;
}

void syncRemoteInput() {
    X11Session session;
    if (session.display() != nullptr) XSync(session.display(), False);
}

bool pressMouseButton(RemoteButton button, bool down) {
    X11Session session;
    Display* display = session.display();
    if (!session.hasXTest()) return false;
    const unsigned int number = button == RemoteButton::kRight ? 3 : button == RemoteButton::kMiddle ? 2 : 1;
    XTestFakeButtonEvent(display, number, down ? True : False, CurrentTime);
    XSync(display, False);
    return true;
}

bool turnWheel(int notches) {
    X11Session session;
    Display* display = session.display();
    if (!session.hasXTest()) return false;
    const unsigned int button = notches > 0 ? 4 : 5;
    for (int i = 0; i < (notches > 0 ? notches : -notches); ++i) {
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
    XSync(display, False);
    return true;
}

bool pressVirtualKey(uint8_t virtualKey, bool down, std::string& why) {
    if (!sendVirtualKey(virtualKey, down, why)) return false;
    syncRemoteInput();
    return true;
}

bool sendVirtualKey(uint8_t virtualKey, bool down, std::string& why) {
    X11Session session;
    Display* display = session.display();
    if (display == nullptr) {
        why = session.why();
        return false;
    }
    if (!session.hasXTest()) {
        why = "the X server does not take made-up input (no XTest extension)";
        return false;
    }
    const KeySym symbol = virtualKeySymbol(virtualKey);
    KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    // Layouts with AltGr put the right Alt key's place under another name.
    if (code == 0 && symbol == XK_Alt_R) code = XKeysymToKeycode(display, XK_ISO_Level3_Shift);
    if (code == 0) {
        char text[64];
        std::snprintf(text, sizeof text, "key %u is not on this keyboard layout", static_cast<unsigned>(virtualKey));
        why = text;
        return false;
    }
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    return true;
}

bool wakeDisplay() {
    X11Session session;
    Display* display = session.display();
    if (display == nullptr) return false;
    XResetScreenSaver(display);
    int event = 0, error = 0;
    if (DPMSQueryExtension(display, &event, &error) && DPMSCapable(display)) DPMSForceLevel(display, DPMSModeOn);
    if (session.hasXTest()) XTestFakeRelativeMotionEvent(display, 0, 0, CurrentTime);
    XSync(display, False);
    return true;
}

}  // namespace qn::platform
