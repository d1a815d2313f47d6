/*
 * Finds the window in front, asks a window to close, and looks up or ends processes by number. The
 * window functions each open an X11Session and work through properties and messages that the
 * window manager handles, while the process functions use /proc and signals and need no X server.
 * The id that foregroundWindow() gives can go on to askWindowToClose(), and its pid to the process
 * functions. For those, 0 means no process.
 */
#include "platform/foreground_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11/x11_properties.h"

namespace qn::platform {
namespace {

// The property's items as longs; empty when absent (or when no program ever named the property).
std::vector<unsigned long> cardinalProperty(Display* display, Window window, const char* name, Atom type) {
    // True asks only for an atom that already exists, so looking a name up adds nothing to the
    // server. A name without an atom cannot be on any window either.
    const Atom property = XInternAtom(display, name, True);
    if (property == None) return {};
    return listProperty(display, window, property, type);
}

bool hasWindowType(Display* display, const std::vector<unsigned long>& types, const char* name) {
    Atom atom = XInternAtom(display, name, True);
    return atom != None && std::find(types.begin(), types.end(), atom) != types.end();
}

std::string readProcFile(uint32_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool foregroundWindowsAvailable(std::string& why) {
    X11Session session;
    why = session.why();
    return session.display() != nullptr;
}

std::optional<ForegroundWindow> foregroundWindow() {
    X11Session session;
    Display* display = session.display();
    if (display == nullptr) return std::nullopt;
    const Window root = DefaultRootWindow(display);
    std::vector<unsigned long> active = cardinalProperty(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // The window manager may write None here when no window has the focus.
    if (active.empty() || active[0] == None) return std::nullopt;
    const Window window = active[0];

    ForegroundWindow result;
    result.id = window;
    std::vector<unsigned long> pid = cardinalProperty(display, window, "_NET_WM_PID", XA_CARDINAL);
    if (!pid.empty()) result.pid = static_cast<uint32_t>(pid[0]);
    std::vector<unsigned long> types = cardinalProperty(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    Window transientFor = None;
    // The transient hint is asked for only when the type does not already say dialog. It catches
    // windows that set no type but name the window they belong to.
    result.dialog = hasWindowType(display, types, "_NET_WM_WINDOW_TYPE_DIALOG") ||
                    (XGetTransientForHint(display, window, &transientFor) != 0 && transientFor != None);
    result.desktop = hasWindowType(display, types, "_NET_WM_WINDOW_TYPE_DESKTOP") ||
                     hasWindowType(display, types, "_NET_WM_WINDOW_TYPE_DOCK");
    // The window manager may still name a window that has just closed: then no window is in front.
    if (session.failed()) return std::nullopt;
    return result;
}

bool askWindowToClose(uint64_t window) {
    X11Session session;
    Display* display = session.display();
    if (display == nullptr || window == 0) return false;
    // Zeroed, so the data items not set below go out as 0.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // on behalf of the user, like a pager's close button
    // The request goes to the root window with these two masks because that is where a window
    // manager listens for it. A true result means the message was sent, not that the window
    // closed.
    const Status sent = XSendEvent(display, DefaultRootWindow(display), False,
                                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    return sent != 0;
}

bool processRunning(uint32_t pid) {
    if (pid == 0) return false;
    // Signal 0 delivers nothing and only checks the target. EPERM means the process exists but
    // belongs to someone else, so it counts as running.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    // A process that has ended but not yet been collected is gone for every purpose here.
    const std::string stat = readProcFile(pid, "stat");
    // The name in parentheses may itself hold spaces or parentheses, so the last one is the end.
    // In "42 (my app) Z 1" it is at index 10 and the state letter at 12. Without a readable stat,
    // the answer from kill stands.
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

bool killProcess(uint32_t pid) {
    // For kill, pid 0 would mean the caller's own process group, hence the check.
    return pid != 0 && kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

std::string processImageName(uint32_t pid) {
    if (pid == 0) return {};
    std::string path(4096, '\0');
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t n = readlink(link.c_str(), path.data(), path.size());
    std::string name;
    if (n > 0) {
        // readlink writes no closing zero; its count is the only end of the path.
        path.resize(static_cast<size_t>(n));
        name = path.substr(path.rfind('/') + 1);
    } else {
        // The exe link of another user's process is often unreadable. The comm file can still be
        // read, but the kernel cuts that name to 15 characters and ends it with a newline.
        name = readProcFile(pid, "comm");
        while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    }
    // Only A to Z are lowered, whatever the locale, so bytes of UTF-8 characters stay as they are.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return name;
}

uint32_t parentProcess(uint32_t pid) {
    const std::string stat = readProcFile(pid, "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    // Past the name, "42 (sh) S 7" leaves " S 7", which reads as state S and parent 7.
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    unsigned long parent = 0;
    if (!(fields >> state >> parent)) return 0;
    return static_cast<uint32_t>(parent);
}

uint32_t currentProcess() {
    return static_cast<uint32_t>(getpid());
}

}  // namespace qn::platform
