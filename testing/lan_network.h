#pragma once
// This PC and other machines on its network, each on a link of its own that the test controls. The
// calling thread (and every thread it starts afterwards: a host it starts) moves into a network
// namespace of its own, "this PC", with the address 10.77.0.1 on a bridge; each machine is a
// namespace of its own with 10.77.0.11, 10.77.0.12, ..., joined to the bridge by two veth pairs
// with a relay of the test's own between them. The relay carries every Ethernet frame of the link
// and can cut it, lose a share of what crosses it, delay it, hold it to a bit rate (a link queue
// that drops what overflows it), drop chosen frames, and show the test what crosses it. Traffic
// never leaves the namespaces. Making them needs CAP_SYS_ADMIN and CAP_NET_RAW (root) and the `ip`
// program: without them ready() is false and failure() says why, so the test can skip saying so.
// Everything is removed when the object goes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qn::test {

class LanNetwork {
public:
    static constexpr const char* kThisPc = "10.77.0.1";

    struct Conditions {
        bool cut = false;  // nothing crosses
        double loss = 0;  // share of the frames lost, each way (seeded, so a run repeats)
        int delayMs = 0;  // each way
        int64_t bitsPerSecond = 0;  // each way; 0: as fast as the relay goes
        int queueMs = 0;  // with a bit rate: the longest wait in the link's queue; 0: 80 ms
        // Frames to lose besides (an IPv4 packet, its size, whether it goes to the machine).
        std::function<bool(const uint8_t* packet, size_t size, bool toMachine)> drop;
    };
    // Every IPv4 packet offered to a link, and whether it crosses (the conditions let it), on the
    // relay's thread.
    using Watch = std::function<void(int machine, const uint8_t* packet, size_t size, bool toMachine, bool crosses)>;

    explicit LanNetwork(int machines, Watch watch = nullptr);
    ~LanNetwork();
    LanNetwork(const LanNetwork&) = delete;
    LanNetwork& operator=(const LanNetwork&) = delete;

    bool ready() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

    std::string address(int machine) const;
    // Runs `work` on a thread in the machine's namespace and waits for it: a program it starts runs
    // on that machine.
    void onMachine(int machine, const std::function<void()>& work) const;
    void setConditions(int machine, Conditions conditions);

private:
    struct Link;
    std::string failure_;
    int originalNamespace_ = -1;
    int thisPcNamespace_ = -1;
    std::vector<int> machineNamespaces_;
    std::vector<std::unique_ptr<Link>> links_;
    Watch watch_;
};

}  // namespace qn::test
