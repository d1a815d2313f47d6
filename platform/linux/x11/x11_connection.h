#pragma once
// A connection of our own to the X server for the calls that look at or act on other programs'
// windows, kept open for the life of the process. Never the one the main window draws through.
#include <X11/Xlib.h>

#include <mutex>
#include <string>

namespace qn::platform {

// Locks the shared connection for one use.
class X11Session {
public:
    X11Session();
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    // Null when there is no X server to talk to (why() says what is missing).
    Display* display() const { return display_; }
    const std::string& why() const { return why_; }

private:
    std::unique_lock<std::mutex> lock_;
    Display* display_ = nullptr;
    std::string why_;
};

// Whether the server takes made-up input (the XTest extension); false for a null display.
bool hasXTest(Display* display);

}  // namespace qn::platform
