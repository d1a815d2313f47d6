#include "platform/linux/x11/x11_connection.h"

#include <X11/extensions/XTest.h>

#include <cstdlib>

namespace qn::platform {
namespace {

std::mutex connectionMutex;
Display* connection = nullptr;
bool tried = false;
std::string reason;

}  // namespace

X11Session::X11Session() : lock_(connectionMutex) {
    if (!tried) {
        tried = true;
        const char* session = std::getenv("XDG_SESSION_TYPE");
        if (session != nullptr && std::string(session) == "wayland") {
            // XWayland shows only X programs and hides which window really is in front.
            reason = "the Wayland desktop does not let programs see or act on other programs' windows";
        } else if (std::getenv("DISPLAY") == nullptr) {
            reason = "there is no X server (DISPLAY is not set)";
        } else {
            connection = XOpenDisplay(nullptr);
            if (connection == nullptr) reason = "the X server could not be reached";
        }
    }
    display_ = connection;
    why_ = reason;
}

X11Session::~X11Session() = default;

bool hasXTest(Display* display) {
    int event = 0, error = 0, major = 0, minor = 0;
    return display != nullptr && XTestQueryExtension(display, &event, &error, &major, &minor);
}

}  // namespace qn::platform
