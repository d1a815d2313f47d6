#include "platform/window_system_threads.h"

#include <stdlib.h>

#include <string>

namespace qn::platform {

void prepareWindowSystemForThreads() {
    // Each X connection's set-up asks libXau for the authority file's name. Without XAUTHORITY in
    // the environment libXau writes that name, made from HOME, into one buffer of its own, freeing
    // and making it again on the way: two threads connecting at once wrote into memory the other
    // had freed. Named here as libXau would name it, the buffer is never used.
    if (getenv("XAUTHORITY") != nullptr) return;
    const char* home = getenv("HOME");
    if (home == nullptr || *home == '\0') return;  // no home folder to name it in
    const std::string folder = home;
    setenv("XAUTHORITY", ((folder == "/" ? std::string() : folder) + "/.Xauthority").c_str(), 1);
}

}  // namespace qn::platform
