#include "platform/linux/x11/x11_connection.h"

#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>

namespace qn::platform {
namespace {

using Clock = std::chrono::steady_clock;

// An X server that was not there (not started yet, DISPLAY set later) is asked again after this.
constexpr auto kRetryInterval = std::chrono::seconds(2);

// Guards the connection and what is known of it; a session holds it while it uses the connection.
Mutex connectionMutex;
Display* connection QN_GUARDED_BY(connectionMutex) = nullptr;
bool xtest QN_GUARDED_BY(connectionMutex) = false;
bool tried QN_GUARDED_BY(connectionMutex) = false;
Clock::time_point triedAt QN_GUARDED_BY(connectionMutex);
std::string reason QN_GUARDED_BY(connectionMutex);
// Connections opened so far; names the current one.
unsigned long connections QN_GUARDED_BY(connectionMutex) = 0;
// Set when the server closed our connection (it ended, or was restarted).
bool lost QN_GUARDED_BY(connectionMutex) = false;

// Xlib's default ends the process when a connection breaks. Returning instead leaves the
// connection dead (every call on it then fails at once) and the process running; the next use
// lets it go and connects again. Xlib calls it within a call on the connection, so in a session.
void connectionBroke(Display*, void*) QN_REQUIRES(connectionMutex) { lost = true; }

void connect() QN_REQUIRES(connectionMutex) {
    tried = true;
    xtest = false;
    triedAt = Clock::now();
    const char* session = std::getenv("XDG_SESSION_TYPE");
    if (session != nullptr && std::string(session) == "wayland") {
        // XWayland shows only X programs and hides which window really is in front.
        reason = "the Wayland desktop does not let programs see or act on other programs' windows";
        return;
    }
    if (std::getenv("DISPLAY") == nullptr) {
        reason = "there is no X server (DISPLAY is not set)";
        return;
    }
    installX11ErrorHandler();
    connection = XOpenDisplay(nullptr);
    if (connection == nullptr) {
        reason = "the X server could not be reached";
        return;
    }
    XSetIOErrorExitHandler(connection, connectionBroke, nullptr);
    ++connections;
    reason.clear();
    int event = 0, error = 0, major = 0, minor = 0;
    xtest = XTestQueryExtension(connection, &event, &error, &major, &minor) != 0;
}

}  // namespace

X11Session::X11Session() : lock_(connectionMutex) {
    if (connection != nullptr && lost) {
        XCloseDisplay(connection);  // only frees it: Xlib sends nothing on a broken connection
        connection = nullptr;
        lost = false;
        tried = false;
    }
    if (connection == nullptr && (!tried || Clock::now() - triedAt >= kRetryInterval)) connect();
    display_ = connection;
    connectionId_ = connections;
    why_ = reason;
    xtest_ = xtest;
    if (display_ != nullptr) trap_.emplace(display_);
}

X11Session::~X11Session() = default;

}  // namespace qn::platform
