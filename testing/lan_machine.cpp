#include "testing/lan_machine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "testing/ip_command.h"

namespace qn::test {

LanMachine::LanMachine() {
    originalNamespace_ = currentNetworkNamespace();
    if (originalNamespace_ < 0 || ::unshare(CLONE_NEWNET) != 0) {
        failure_ = std::string("network namespaces cannot be made here (") + std::strerror(errno) +
                   "); the LAN machine needs root or CAP_SYS_ADMIN";
        return;
    }
    thisPcNamespace_ = currentNetworkNamespace();
    if (!ip({"link", "set", "lo", "up"})) {
        failure_ = "the `ip` program (iproute2) is missing or failed";
        return;
    }
    // The other machine's side is set up from a thread of its own in its namespace; its end of the
    // pair is made there, the other end in this PC's namespace.
    const std::string thisPcPath = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(thisPcNamespace_);
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            failure_ = std::string("a second network namespace cannot be made (") + std::strerror(errno) + ")";
            return;
        }
        lanNamespace_ = currentNetworkNamespace();
        const bool made = ip({"link", "add", "qn-lan", "type", "veth", "peer", "name", "qn-pc", "netns", thisPcPath}) &&
                          ip({"addr", "add", std::string(kAddress) + "/24", "dev", "qn-lan"}) &&
                          ip({"addr", "add", std::string(kSecondAddress) + "/24", "dev", "qn-lan"}) &&
                          ip({"link", "set", "qn-lan", "up"}) && ip({"link", "set", "lo", "up"});
        if (!made) failure_ = "the veth pair between the namespaces could not be set up";
    }).join();
    if (!failure_.empty()) return;
    if (!ip({"addr", "add", std::string(kThisPc) + "/24", "dev", "qn-pc"}) || !ip({"link", "set", "qn-pc", "up"})) {
        failure_ = "this PC's end of the veth pair could not be set up";
    }
}

LanMachine::~LanMachine() {
    if (originalNamespace_ >= 0 && thisPcNamespace_ >= 0) ::setns(originalNamespace_, CLONE_NEWNET);
    for (int descriptor : {originalNamespace_, thisPcNamespace_, lanNamespace_}) {
        if (descriptor >= 0) ::close(descriptor);
    }
}

int LanMachine::socket(int type, const char* from) const {
    if (!ready()) return -1;
    // Only this thread passes into the other namespace, and only while the socket is made.
    if (::setns(lanNamespace_, CLONE_NEWNET) != 0) return -1;
    const int descriptor = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    ::setns(thisPcNamespace_, CLONE_NEWNET);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (descriptor < 0 || ::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        ::bind(descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        if (descriptor >= 0) ::close(descriptor);
        return -1;
    }
    return descriptor;
}

int LanMachine::connectToThisPc(const char* from, uint16_t port) const {
    const int descriptor = socket(SOCK_STREAM, from);
    if (descriptor < 0) return -1;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, kThisPc, &remote.sin_addr);
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

}  // namespace qn::test
