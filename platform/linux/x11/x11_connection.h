#pragma once
// A connection of our own to the X server for the calls that look at or act on other programs'
// windows, kept open for the life of the process. Never the one the main window draws through.
// When no X server could be reached it is tried again on a later use, at most every few seconds; a
// connection the server closed fails the calls of that use and is opened anew on the next.
#include <X11/Xlib.h>

#include <optional>
#include <string>

#include "platform/linux/x11/x11_errors.h"
#include "platform/mutex.h"

namespace qn::platform {

// Locks the shared connection for one use; the errors of the requests sent during that use are
// caught for it (failed()).
class X11Session {
public:
    X11Session();
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    // Null when there is no X server to talk to (why() says what is missing).
    Display* display() const { return display_; }
    const std::string& why() const { return why_; }
    // Which connection this is: another number after the server closed the last one, so what was
    // set up on the old connection is set up again.
    unsigned long connectionId() const { return connectionId_; }
    // Whether a request of this use failed (a window that went away meanwhile).
    bool failed() { return trap_ && trap_->failed(); }
    // Whether the server takes made-up input (the XTest extension); asked once per connection.
    bool hasXTest() const { return xtest_; }

private:
    MutexLock lock_;
    Display* display_ = nullptr;
    unsigned long connectionId_ = 0;
    std::string why_;
    bool xtest_ = false;
    std::optional<X11ErrorTrap> trap_;
};

}  // namespace qn::platform
