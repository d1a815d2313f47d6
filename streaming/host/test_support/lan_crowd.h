#pragma once
// Strangers on the host's network (testing/lan_machine.h) that hold slow connections to its JSON
// interface: from each of their addresses, a number of connections that each send a request a byte a
// second and never end it, each made again at once when the host drops it. A crowd that asks to pair
// first does, from each address, all that a device waiting for Pair does: it asks once, then polls
// its request's status every 5 s. One thread plays the whole crowd; everything it opened is closed
// when it stops.
#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

#include "testing/lan_machine.h"

namespace qn::host::live {

class LanCrowd {
public:
    struct Plan {
        int firstAddress = 10;  // 10.77.0.<first> ..., added to the machine by the caller
        int addresses = 4;
        size_t connectionsEach = 8;
        bool asksToPair = false;
    };

    LanCrowd(const test::LanMachine& lan, Plan plan);
    ~LanCrowd();
    LanCrowd(const LanCrowd&) = delete;
    LanCrowd& operator=(const LanCrowd&) = delete;

    // Waits (at most 60 s) until every address asked (when it asks) and every connection was made
    // at least once: the crowd holds its connections from then on.
    bool inPlace() const;
    size_t opened() const { return opened_.load(); }
    // Requests of the crowd that were answered: its asks and polls.
    size_t answered() const { return answered_.load(); }
    void stop();

private:
    void run();

    const test::LanMachine& lan_;
    const Plan plan_;
    std::atomic<bool> running_{true};
    std::atomic<bool> asked_{false};
    std::atomic<size_t> opened_{0};
    std::atomic<size_t> answered_{0};
    std::thread thread_;
};

}  // namespace qn::host::live
