#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_quarn.h"
#include "foundation/http.h"
#include "platform/window_system_threads.h"

int main(int argc, char** argv) {
    // Asked for the options, or given one this program does not know: say so and start nothing.
    const qn::CommandLine line = qn::parseCommandLine(std::vector<std::string>(argv, argv + argc));
    if (line.help) {
        std::fputs(qn::commandLineHelp().c_str(), stdout);
        return 0;
    }
    if (!line.unknown.empty()) {
        std::fputs(qn::unknownOptionText(line.unknown).c_str(), stderr);
        return 2;
    }
    // The HTTP library's and the window system's global set-up must happen before any thread starts.
    qn::platform::prepareWindowSystemForThreads();
    qn::http::globalInit();
    return qn::runQuarn(line);
}
