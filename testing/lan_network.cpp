#include "testing/lan_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "testing/links_running.h"
#include "testing/quiet_program.h"
#include "testing/receive_buffer.h"

namespace qn::test {

namespace {

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The relay copies frames as they are: the stack must finish each one itself (checksums filled in,
// no segments larger than the link's), as it does for a real network card without offloads.
void offloadsOff(const std::string& interface) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    for (const uint32_t command : {ETHTOOL_STXCSUM, ETHTOOL_SSG, ETHTOOL_STSO, ETHTOOL_SGSO, ETHTOOL_SGRO}) {
        ethtool_value value{command, 0};
        ifreq request{};
        std::strncpy(request.ifr_name, interface.c_str(), IFNAMSIZ - 1);
        request.ifr_data = reinterpret_cast<char*>(&value);
        ::ioctl(s, SIOCETHTOOL, &request);
    }
    ::close(s);
}

// A raw socket that reads and writes whole frames on one interface; -1 on failure.
int packetSocket(const std::string& interface) {
    const int s = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, htons(ETH_P_ALL));
    if (s < 0) return -1;
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = static_cast<int>(if_nametoindex(interface.c_str()));
    if (address.sll_ifindex == 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    // A network card holds what arrives while the relay waits for a core: a busy test machine
    // delays the link's frames but does not lose them.
    enlargeReceiveBuffer(s, 8 * 1024 * 1024);
    // Each frame with the moment it arrived (LanNetwork::Link::receive).
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    return s;
}

// A link's queue holds at most this long a wait before what comes on is dropped, unless the
// conditions say otherwise.
constexpr int64_t kQueueUs = 80000;

}  // namespace

struct LanNetwork::Link {
    Link(int machine, int machineSide, int pcSide, Watch watch)
        : machine_(machine), watch_(std::move(watch)), toPc_{machineSide, pcSide, false},
          toMachine_{pcSide, machineSide, true} {
        toPc_.random.seed(static_cast<unsigned>(17 + 2 * machine));
        toMachine_.random.seed(static_cast<unsigned>(18 + 2 * machine));
        thread_ = std::thread([this] { run(); });
    }
    ~Link() {
        stop_ = true;
        thread_.join();
        ::close(toPc_.from);
        ::close(toPc_.to);
    }

    // The test's thread sets them while the relay's thread reads them: each frame is judged by
    // the whole set that stood when it came. (Under a lock: this library's atomic shared_ptr lets
    // a load read the pointer after the lock it took for that was already given back.)
    void set(Conditions conditions) {
        std::shared_ptr<const Conditions> replaced = std::make_shared<const Conditions>(std::move(conditions));
        std::lock_guard<std::mutex> lock(conditionsMutex_);
        conditions_.swap(replaced);
    }

private:
    struct Pending {
        std::vector<uint8_t> frame;
        int64_t releaseUs;
    };
    struct Direction {
        Direction(int fromSocket, int toSocket, bool towardsMachine)
            : from(fromSocket), to(toSocket), toMachine(towardsMachine) {}
        int from, to;
        bool toMachine;
        std::deque<Pending> queue;
        int64_t busyUntilUs = 0;
        std::mt19937 random;
    };

    static const uint8_t* ipv4(const std::vector<uint8_t>& frame, size_t& size) {
        if (frame.size() <= 14 || frame[12] != 0x08 || frame[13] != 0x00) return nullptr;
        size = frame.size() - 14;
        return frame.data() + 14;
    }

    // Whether the frame, which came to the link at `came`, crosses, and when it arrives if so.
    bool admit(Direction& way, const std::vector<uint8_t>& frame, const uint8_t* packet, size_t size, int64_t came,
               int64_t& release) {
        const std::shared_ptr<const Conditions> standing = [this] {
            std::lock_guard<std::mutex> lock(conditionsMutex_);
            return conditions_;
        }();
        const Conditions& c = *standing;
        if (c.cut) return false;
        if (c.loss > 0 && std::uniform_real_distribution<double>(0, 1)(way.random) < c.loss) return false;
        if (packet != nullptr && c.drop && c.drop(packet, size, way.toMachine)) return false;
        release = came;
        if (c.bitsPerSecond > 0) {
            const int64_t start = std::max(came, way.busyUntilUs);
            if (start - came > (c.queueMs > 0 ? int64_t{c.queueMs} * 1000 : kQueueUs)) return false;  // full
            way.busyUntilUs = start + static_cast<int64_t>(frame.size()) * 8 * 1000000 / c.bitsPerSecond;
            release = way.busyUntilUs;
        }
        release += int64_t{c.delayMs} * 1000;
        return true;
    }

    void take(Direction& way, std::vector<uint8_t> frame, int64_t came) {
        size_t size = 0;
        const uint8_t* packet = ipv4(frame, size);
        int64_t release = 0;
        const bool crosses = admit(way, frame, packet, size, came, release);
        if (packet != nullptr && watch_) watch_(machine_, packet, size, way.toMachine, crosses);
        if (crosses) way.queue.push_back({std::move(frame), release});
    }

    void release(Direction& way, int64_t now) {
        // Frames leave in order; with a fixed delay and rate, their release times are in order too.
        while (!way.queue.empty() && way.queue.front().releaseUs <= now) {
            const std::vector<uint8_t>& frame = way.queue.front().frame;
            ::send(way.to, frame.data(), frame.size(), 0);
            way.queue.pop_front();
        }
    }

    // Each frame is taken as of the moment it came to the link (the kernel's stamp), not the moment
    // the relay read it: a relay held up on a busy machine (one not above the programs under test)
    // reads what came meanwhile at once, and judged by that moment the frames of the wait would
    // all meet the link's queue together and overflow it, where the link would have carried them
    // as they came.
    void receive(Direction& way) {
        std::vector<uint8_t> buffer(65536);
        for (;;) {
            sockaddr_ll from{};
            iovec data{buffer.data(), buffer.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(way.from, &message, 0);
            if (n <= 0) return;
            if (from.sll_pkttype == PACKET_OUTGOING) continue;  // what the relay itself sent out there
            take(way, std::vector<uint8_t>(buffer.begin(), buffer.begin() + n), cameAt(message));
        }
    }

    // When the frame of `message`, just read, came to the link (the steady clock's µs). The kernel
    // stamps it on the wall clock, which is taken to the steady one as the two stand now; without
    // a stamp, or with one the wall clock's steps put out of reach, it came now.
    static int64_t cameAt(msghdr& message) {
        const int64_t now = nowUs();
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
            timespec stamp{}, wall{};
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            ::clock_gettime(CLOCK_REALTIME, &wall);
            const int64_t agoUs = (int64_t{wall.tv_sec} - stamp.tv_sec) * 1000000 + (wall.tv_nsec - stamp.tv_nsec) / 1000;
            if (agoUs >= 0 && agoUs < 1000000) return now - agoUs;
        }
        return now;
    }

    void run() {
        // The relay stands in for the network's hardware, which never waits for a core: above the
        // programs under test, where the system lets it (root).
        const sched_param priority{5};
        pthread_setschedparam(pthread_self(), SCHED_RR, &priority);
        while (!stop_) {
            int64_t now = nowUs();
            int64_t wait = 5000;
            for (const Direction* way : {&toPc_, &toMachine_}) {
                if (!way->queue.empty()) wait = std::min(wait, std::max<int64_t>(0, way->queue.front().releaseUs - now));
            }
            pollfd fds[2] = {{toPc_.from, POLLIN, 0}, {toMachine_.from, POLLIN, 0}};
            ::poll(fds, 2, static_cast<int>((wait + 999) / 1000));
            if (fds[0].revents & POLLIN) receive(toPc_);
            if (fds[1].revents & POLLIN) receive(toMachine_);
            now = nowUs();
            release(toPc_, now);
            release(toMachine_, now);
        }
    }

    const int machine_;
    const Watch watch_;
    std::mutex conditionsMutex_;
    std::shared_ptr<const Conditions> conditions_ = std::make_shared<const Conditions>();  // by conditionsMutex_
    Direction toPc_, toMachine_;  // the relay's thread only
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

LanNetwork::LanNetwork(int machines, Watch watch) : watch_(std::move(watch)) {
    originalNamespace_ = currentNetworkNamespace();
    if (originalNamespace_ < 0 || ::unshare(CLONE_NEWNET) != 0) {
        failure_ = std::string("network namespaces cannot be made here (") + std::strerror(errno) +
                   "); the LAN needs root or CAP_SYS_ADMIN";
        return;
    }
    thisPcNamespace_ = currentNetworkNamespace();
    if (!ip({"link", "set", "lo", "up"})) {
        failure_ = "the `ip` program (iproute2) is missing or failed";
        return;
    }
    if (!ip({"link", "add", "qn-br", "type", "bridge"}) ||
        !ip({"addr", "add", std::string(kThisPc) + "/24", "dev", "qn-br"}) || !ip({"link", "set", "qn-br", "up"})) {
        failure_ = "this PC's bridge could not be set up";
        return;
    }
    offloadsOff("qn-br");
    const std::string thisPcPath = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(thisPcNamespace_);
    std::vector<std::string> running;  // the links to wait for, with the bridge once it has a port
    for (int m = 0; m < machines && failure_.empty(); ++m) {
        const std::string machineEnd = "qn-wm" + std::to_string(m), pcEnd = "qn-wp" + std::to_string(m),
                          bridgePort = "qn-bp" + std::to_string(m);
        int machineNamespace = -1;
        std::thread([&] {
            if (::unshare(CLONE_NEWNET) != 0) {
                failure_ = std::string("a machine's network namespace cannot be made (") + std::strerror(errno) + ")";
                return;
            }
            machineNamespace = currentNetworkNamespace();
            const bool made = ip({"link", "add", "qn-lan", "type", "veth", "peer", "name", machineEnd, "netns",
                                  thisPcPath}) &&
                              ip({"addr", "add", address(m) + "/24", "dev", "qn-lan"}) &&
                              ip({"link", "set", "qn-lan", "up"}) && ip({"link", "set", "lo", "up"});
            if (!made) failure_ = "the veth pair of machine " + std::to_string(m) + " could not be set up";
            offloadsOff("qn-lan");
        }).join();
        machineNamespaces_.push_back(machineNamespace);
        if (!failure_.empty()) break;
        const bool joined = ip({"link", "add", pcEnd, "type", "veth", "peer", "name", bridgePort}) &&
                            ip({"link", "set", bridgePort, "master", "qn-br"});
        for (const std::string& name : {machineEnd, pcEnd, bridgePort}) {
            offloadsOff(name);
            if (!ip({"link", "set", name, "promisc", "on", "up"})) failure_ = "the link " + name + " would not come up";
        }
        if (!joined) failure_ = "the relay's veth pair of machine " + std::to_string(m) + " could not be set up";
        if (!failure_.empty()) break;
        const int machineSide = packetSocket(machineEnd), pcSide = packetSocket(pcEnd);
        if (machineSide < 0 || pcSide < 0) {
            failure_ = std::string("the relay cannot open raw sockets (") + std::strerror(errno) + "); it needs CAP_NET_RAW";
            if (machineSide >= 0) ::close(machineSide);
            if (pcSide >= 0) ::close(pcSide);
            break;
        }
        links_.push_back(std::make_unique<Link>(m, machineSide, pcSide, watch_));
        running.insert(running.end(), {machineEnd, pcEnd, bridgePort});
    }
    if (!running.empty()) running.push_back("qn-br");
    if (failure_.empty()) failure_ = waitUntilLinksRun(running);
}

LanNetwork::~LanNetwork() {
    links_.clear();
    if (originalNamespace_ >= 0 && thisPcNamespace_ >= 0) ::setns(originalNamespace_, CLONE_NEWNET);
    for (int descriptor : machineNamespaces_) {
        if (descriptor >= 0) ::close(descriptor);
    }
    for (int descriptor : {originalNamespace_, thisPcNamespace_}) {
        if (descriptor >= 0) ::close(descriptor);
    }
}

std::string LanNetwork::address(int machine) const {
    return "10.77.0." + std::to_string(11 + machine);
}

void LanNetwork::onMachine(int machine, const std::function<void()>& work) const {
    std::thread([&] {
        if (::setns(machineNamespaces_.at(static_cast<size_t>(machine)), CLONE_NEWNET) == 0) work();
    }).join();
}

void LanNetwork::setConditions(int machine, Conditions conditions) {
    links_.at(static_cast<size_t>(machine))->set(std::move(conditions));
}

}  // namespace qn::test
