#pragma once
// Joining a host from this PC: the streaming window is this program started again in its guest
// mode, as a process of its own that the main window does not follow.
#include <string>
#include <vector>

namespace qn {

// The arguments of the streaming window after the program: "--guest", then "--join" and the
// trimmed target unless it is blank, then "--seat" and the seat when it is above 0. The target is
// one argument however many spaces or quotes it holds, so nothing in it can become an option.
std::vector<std::string> streamingWindowArguments(const std::string& target, int seat);

// Starts the streaming window for the target (a host address, an invite line or empty) and seat
// (0: the next open one). `program` empty means this program. A failure is shown in a "Join"
// message box with the system's error number. UI thread.
void openStreamingWindow(const std::string& target, int seat, const std::string& program = "");

}  // namespace qn
