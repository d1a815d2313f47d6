#pragma once
// A system bus of the test's own with RealtimeKit on it, as a desktop has: a message bus
// (dbus-daemon) of its own, the real rtkit-daemon on it, and a stand-in for the policy service that
// rtkit-daemon asks before it raises a thread. The stand-in answers as the policy service does for
// the user of an active desktop session, or refuses what the test says. DBUS_SYSTEM_BUS_ADDRESS
// points at the bus while the object lives; the daemons are ended by their process ids afterwards.
// rtkit-daemon runs as root (it then keeps only the rights it needs): elsewhere, or without the
// rtkit package, ready() is false and why() says why, so the test can skip saying so.
#include <sys/types.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

namespace qn::test {

// What the policy service's stand-in grants the user.
struct RealtimeKitPolicy {
    bool realtime = true;  // org.freedesktop.RealtimeKit1.acquire-real-time
    bool highPriority = true;  // org.freedesktop.RealtimeKit1.acquire-high-priority
    // rtkit-daemon's own limits (its defaults); a benchmark that runs several sessions' threads in
    // one process at once (stand-ins, floors and the host) raises them.
    int threadsPerUser = 25;
    int actionsPerBurst = 25;  // requests in a burst
    int burstSeconds = 20;  // a test of what happens after a burst makes it short
};

class PrivateSystemBus {
public:
    using Policy = RealtimeKitPolicy;
    explicit PrivateSystemBus(Policy policy = {});
    ~PrivateSystemBus();
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    bool ready() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& address() const { return address_; }

private:
    struct Authority;
    std::optional<TempDir> folder_;
    std::string address_;
    std::string why_;
    pid_t bus_ = -1;
    pid_t kit_ = -1;
    std::unique_ptr<Authority> authority_;
    std::optional<std::string> oldAddress_;
};

// Threads of the user's other programs that RealtimeKit serves meanwhile (a host and two guests of
// one user that started together): each holds one of the threads it serves a user, at a higher
// priority, until release() or the object goes. RealtimeKit refuses the user more threads for now.
class RealtimeKitThreadsTaken {
public:
    RealtimeKitThreadsTaken(const PrivateSystemBus& bus, int count);
    ~RealtimeKitThreadsTaken();
    RealtimeKitThreadsTaken(const RealtimeKitThreadsTaken&) = delete;
    RealtimeKitThreadsTaken& operator=(const RealtimeKitThreadsTaken&) = delete;

    int taken() const { return taken_; }
    // The threads end; RealtimeKit serves their places again.
    void release();

private:
    int taken_ = 0;
    std::promise<void> release_;
    std::vector<std::thread> threads_;
};

// Leaves the calling thread only an ordinary user's right to raise itself: no CAP_SYS_NICE, `ulimit
// -r` and `ulimit -e` 0 (the limits are the process's; the capability is this thread's only). What
// raises it then is RealtimeKit, as for the user of a desktop session.
void dropThisThreadsRightToRaise();

}  // namespace qn::test
