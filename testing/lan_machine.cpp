/*
 * Builds a small two-machine network inside one process: the constructor moves its thread into one
 * network namespace, makes a second from a short-lived thread, and joins them with a veth pair.
 * Later calls rest on a rule of Linux: a socket stays in the namespace it was made in, so a thread
 * need only be in the other namespace while it creates one. An empty failure_ is what marks the
 * setup as complete, and the calls that need the other machine check it before they switch
 * namespaces.
 */
#include "testing/lan_machine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "testing/forged_datagram.h"
#include "testing/links_running.h"
#include "testing/quiet_program.h"

namespace qn::test {
namespace {

// A descriptor of this process as a path another program started meanwhile can open.
std::string descriptorPath(int descriptor) {
    // The pid is spelled out because /proc/self would mean the program that opens the path. The
    // path works only while the descriptor stays open here.
    return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(descriptor);
}

}  // namespace

LanMachine::LanMachine() {
    // Taken before unshare, as it is the destructor's only way back.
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
    const std::string thisPcPath = descriptorPath(thisPcNamespace_);
    // unshare moves only the thread that calls it, so the constructing thread stays in this PC's
    // namespace. The join comes before failure_ and lanNamespace_ are read again.
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            failure_ = std::string("a second network namespace cannot be made (") + std::strerror(errno) + ")";
            return;
        }
        // The open descriptor keeps the namespace alive after this thread ends.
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
        return;
    }
    // The result goes straight into failure_, so an empty string makes the object ready.
    failure_ = waitUntilLinksRun({"qn-pc"});
}

LanMachine::~LanMachine() {
    // setns acts on the calling thread alone, so the object must be destroyed on the thread that
    // constructed it.
    if (originalNamespace_ >= 0 && thisPcNamespace_ >= 0) ::setns(originalNamespace_, CLONE_NEWNET);
    for (int descriptor : {originalNamespace_, thisPcNamespace_, lanNamespace_, rawSocket_}) {
        if (descriptor >= 0) ::close(descriptor);
    }
}

namespace {

// The machine whose namespace the calling thread entered for good.
thread_local const LanMachine* entered = nullptr;

}  // namespace

bool LanMachine::enter() const {
    if (!ready() || ::setns(lanNamespace_, CLONE_NEWNET) != 0) return false;
    // Set only after the switch succeeded, since socketThere then skips its own switching for this
    // thread.
    entered = this;
    return true;
}

int LanMachine::socketThere(int type, int protocol) const {
    if (!ready()) return -1;
    // Only this thread passes into the other namespace, and only while the socket is made.
    const bool move = entered != this;
    if (move && ::setns(lanNamespace_, CLONE_NEWNET) != 0) return -1;
    const int descriptor = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    // The way back is always to this PC's namespace, not to whichever one the thread came from.
    if (move) ::setns(thisPcNamespace_, CLONE_NEWNET);
    return descriptor;
}

// The port stays 0, so the kernel picks a free one at bind.
int LanMachine::socket(int type, const char* from) const {
    const int descriptor = socketThere(type, 0);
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

std::string LanMachine::post(const char* from, uint16_t port, const std::string& path, const std::string& body) const {
    const int descriptor = connectToThisPc(from, port);
    if (descriptor < 0) return "";
    const std::string request = "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string answer;
    // MSG_NOSIGNAL turns a connection already closed by the peer into a failed send instead of a
    // SIGPIPE that would end the test.
    if (::send(descriptor, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        pollfd readable{descriptor, POLLIN, 0};
        char buffer[4096];
        // The 10 seconds start anew at each read; when they run out, what has arrived so far is
        // returned.
        while (::poll(&readable, 1, 10000) > 0) {
            const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            answer.append(buffer, static_cast<size_t>(got));
        }
    }
    ::close(descriptor);
    return answer;
}

bool LanMachine::addAddresses(int first, int count) {
    // Bytes 1 to 3 are taken and 255 is the /24's broadcast address: first 4 with count 251 ends
    // at 254 and passes, count 252 is refused.
    if (!ready() || first < 4 || count < 0 || first + count > 255) return false;
    // One `ip` for them all, reading its commands from a file.
    char path[] = "/tmp/qn-lan-addresses-XXXXXX";
    // mkstemp writes the real name into path, which the batch run and unlink then use.
    const int file = ::mkstemp(path);
    if (file < 0) return false;
    std::string commands;
    for (int i = first; i < first + count; ++i) commands += "addr add " + address(i) + "/24 dev qn-lan\n";
    const bool written = ::write(file, commands.data(), commands.size()) == static_cast<ssize_t>(commands.size());
    ::close(file);
    bool added = false;
    if (written) {
        // `ip` inherits the namespace of the thread that starts it, so a throwaway thread enters
        // the other machine and the caller never moves.
        std::thread([&] {
            added = ::setns(lanNamespace_, CLONE_NEWNET) == 0 && ip({"-batch", path});
        }).join();
    }
    ::unlink(path);
    return added;
}

std::string LanMachine::address(int lastByte) {
    return "10.77.0." + std::to_string(lastByte);
}

std::string LanMachine::namespacePath() const {
    return descriptorPath(lanNamespace_);
}

bool LanMachine::sendForged(uint32_t sourceAddress, uint16_t sourcePort, uint16_t port, const void* payload,
                            size_t size) {
    if (!ready()) return false;
    // Made once and kept until the destructor; if that fails it stays -1, the send returns false,
    // and the next call tries again.
    if (rawSocket_ < 0) rawSocket_ = socketThere(SOCK_RAW, IPPROTO_RAW);
    return sendForgedDatagram(rawSocket_, sourceAddress, sourcePort, kThisPc, port, payload, size);
}

}  // namespace qn::test
