#pragma once
// Waiting for a test's network links to carry packets. A link set up is not yet running: the
// kernel marks it so from a worker it runs at most once a second, so while other tests make and
// remove links a new one may wait most of that second, and a program that looks at this PC's
// addresses meanwhile finds none it can offer ("this PC").
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace qn::test {

// Waits until each of the links, in the calling thread's network namespace, is up and running.
// The empty string, or which link did not run: the bound only catches a link that never will.
inline std::string waitUntilLinksRun(const std::vector<std::string>& names) {
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return "no socket to ask about the links (" + std::string(std::strerror(errno)) + ")";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string stuck;
    for (const std::string& name : names) {
        while (true) {
            ifreq request{};
            std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
            const bool running = ::ioctl(probe, SIOCGIFFLAGS, &request) == 0 &&
                                 (request.ifr_flags & (IFF_UP | IFF_RUNNING)) == (IFF_UP | IFF_RUNNING);
            if (running) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                stuck = "the link " + name + " did not come up in 60 s";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!stuck.empty()) break;
    }
    ::close(probe);
    return stuck;
}

}  // namespace qn::test
