#include "platform/linux/x11/x11_errors.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/mutex.h"
#include "platform/window_system_errors.h"

namespace qn::platform {
namespace {

struct OpenTrap {
    const X11ErrorTrap* trap;
    Display* display;
    unsigned long firstRequest;
    int error = 0;
};

// Guards the open traps and the kinds already reported. The handler runs on whichever thread read
// the error, with Xlib's own lock on that connection held; nothing here calls Xlib under it.
Mutex trapMutex;
std::vector<OpenTrap> openTraps QN_GUARDED_BY(trapMutex);
std::set<std::pair<int, int>> reportedKinds QN_GUARDED_BY(trapMutex);
std::atomic<void (*)(const std::string&)> reporter{nullptr};

int handleError(Display* display, XErrorEvent* event) {
    {
        MutexLock lock(trapMutex);
        for (auto it = openTraps.rbegin(); it != openTraps.rend(); ++it) {
            if (it->display == display && it->firstRequest <= event->serial) {
                if (it->error == 0) it->error = event->error_code;
                return 0;
            }
        }
        if (!reportedKinds.insert({event->request_code, event->error_code}).second) return 0;
    }
    if (auto report = reporter.load()) {
        char text[160] = {};
        XGetErrorText(display, event->error_code, text, sizeof text);
        report("X error " + std::string(text) + " for request " + std::to_string(event->request_code) + "." +
               std::to_string(event->minor_code) + " (further errors of this kind are not reported)");
    }
    return 0;
}

// A connection the server closed. Xlib's default handler ends the process here; ours says so and
// leaves it to the connection's exit handler: Xlib's default one still ends the process (SDL's
// window cannot go on without its server), our own connection's lets it be opened anew.
int handleBrokenConnection(Display* display) {
    const std::string line = "The connection to the X server " + std::string(DisplayString(display)) + " broke.";
    if (auto report = reporter.load()) {
        report(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    return 0;
}

}  // namespace

void installX11ErrorHandler() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        XSetErrorHandler(handleError);
        XSetIOErrorHandler(handleBrokenConnection);
    });
}

void catchWindowSystemErrors(void (*report)(const std::string& line)) {
    reporter.store(report);
    installX11ErrorHandler();
}

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display), firstRequest_(NextRequest(display)) {
    installX11ErrorHandler();
    MutexLock lock(trapMutex);
    openTraps.push_back({this, display_, firstRequest_});
}

X11ErrorTrap::~X11ErrorTrap() {
    MutexLock lock(trapMutex);
    openTraps.erase(std::remove_if(openTraps.begin(), openTraps.end(),
                                   [this](const OpenTrap& open) { return open.trap == this; }),
                    openTraps.end());
}

int X11ErrorTrap::error() {
    // A request without a reply reports its error only once the server got to it.
    if (LastKnownRequestProcessed(display_) < NextRequest(display_) - 1) XSync(display_, False);
    MutexLock lock(trapMutex);
    for (const OpenTrap& open : openTraps) {
        if (open.trap == this) return open.error;
    }
    return 0;
}

}  // namespace qn::platform
