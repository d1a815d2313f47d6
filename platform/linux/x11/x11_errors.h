#pragma once
// X errors as the failure of the call that caused them, never the end of the program. Xlib keeps
// one error handler for the whole process, shared by every connection (SDL's and our own), and its
// default one ends the process: a window that closes between two calls would take Quarn with it.
// Ours hands each error to the trap that was open on its connection when the failing request went
// out; an error that no trap claims is reported once for each kind of error and request.
#include <X11/Xlib.h>

namespace qn::platform {

// Installs the handler, once per process (later calls do nothing). Before SDL opens its
// connection, SDL's own handler passes errors on to it.
void installX11ErrorHandler();

// The errors of the requests one piece of code sends on a connection while the trap is open.
// Traps may nest; an error goes to the innermost one open when its request was sent.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // The first error (BadWindow, BadValue, ...) among the requests sent since the trap opened,
    // once the server has answered them all; 0 when none failed.
    int error();
    bool failed() { return error() != 0; }

private:
    Display* display_;
    unsigned long firstRequest_;
};

}  // namespace qn::platform
