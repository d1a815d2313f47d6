#pragma once
// The window in front on the desktop and the program it belongs to, for the controller shortcuts
// that work in any program. X11 only: on Wayland no program may look at or close another's
// windows, and these calls report that nothing can be done.
#include <cstdint>
#include <optional>
#include <string>

namespace qn::platform {

struct ForegroundWindow {
    uint64_t id = 0;      // the top-level window
    uint32_t pid = 0;     // its process; 0 when the window does not say
    bool dialog = false;  // a dialog window (a program's "Are you sure?" question)
    bool desktop = false; // the desktop itself, a panel or a dock: part of the desktop shell
};

// Whether the desktop lets this program see other programs' windows; the reason when it does not.
bool foregroundWindowsAvailable(std::string& why);

// The active window, or none when no window is active or windows cannot be seen.
std::optional<ForegroundWindow> foregroundWindow();

// Asks the window to close the way its close button does (_NET_CLOSE_WINDOW). False when the
// request could not be sent.
bool askWindowToClose(uint64_t window);

// Process questions; the pid is a process of this user's desktop.
bool processRunning(uint32_t pid);
// Ends the process at once (it cannot refuse). False when it could not be signalled.
bool killProcess(uint32_t pid);
// The lower-case file name of the process's program ("nautilus"); "" when it cannot be read.
std::string processImageName(uint32_t pid);
// The parent of a process; 0 when it cannot be read.
uint32_t parentProcess(uint32_t pid);
uint32_t currentProcess();

}  // namespace qn::platform
