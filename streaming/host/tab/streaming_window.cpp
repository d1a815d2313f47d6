/*
 * Turns a join target and a seat into the guest-mode argument list and starts the program with it
 * as a detached process; the only outcome handled afterwards is a failed start, which is queued as
 * a message.
 */
#include "streaming/host/tab/streaming_window.h"

#include "app/ui/messages.h"
#include "foundation/text.h"
#include "platform/machine.h"
#include "platform/process.h"

namespace qn {

std::vector<std::string> streamingWindowArguments(const std::string& target, int seat) {
    std::vector<std::string> arguments{"--guest"};
    const std::string host = trim(target);
    if (!host.empty()) {
        arguments.push_back("--join");
        arguments.push_back(host);
    }
    if (seat > 0) {
        arguments.push_back("--seat");
        arguments.push_back(std::to_string(seat));
    }
    return arguments;
}

void openStreamingWindow(const std::string& target, int seat, const std::string& program) {
    const std::string path = program.empty() ? platform::executablePath() : program;
    // Zero means started; otherwise it is the system's error number, such as 2 for a program path
    // that doesn't exist.
    const int error = platform::spawnDetached(path, streamingWindowArguments(target, seat), "");
    if (error != 0) {
        ui::showMessage("Join",
                        "Linux could not open the Quarn streaming window (error " + std::to_string(error) + ").");
    }
}

}  // namespace qn
