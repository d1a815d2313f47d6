#pragma once
// Errors the window system reports about a call (a window that closed between two calls, a key
// the server refuses) are that call's failure, never the end of the program. On X11 the handler is
// one for the whole process and every connection: install it before the first window opens.
#include <string>

namespace qn::platform {

// Installs the handler once per process. `report` (may be null) hears, once for each kind, about
// errors that no call was waiting for; it is called from whichever thread read the error and must
// not call the window system.
void catchWindowSystemErrors(void (*report)(const std::string& line));

}  // namespace qn::platform
