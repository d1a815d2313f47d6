#pragma once
// Another machine on this PC's network, for tests that play a guest or an attacker elsewhere on
// the LAN. The calling thread (and every thread it starts afterwards) moves into a network
// namespace of its own, "this PC", with loopback up and the address 10.77.0.1; a second namespace
// joined to it by a veth pair is the other machine, with 10.77.0.2 and 10.77.0.3. Traffic never
// leaves the two. Making namespaces needs CAP_SYS_ADMIN (root) and the `ip` program (iproute2):
// without them ready() is false and failure() says why, so the test can skip saying so.
// Everything is removed when the object goes: the calling thread returns to its own namespace, and
// the two namespaces vanish with their last socket.
#include <cstdint>
#include <string>

namespace qn::test {

class LanMachine {
public:
    static constexpr const char* kThisPc = "10.77.0.1";
    static constexpr const char* kAddress = "10.77.0.2";
    static constexpr const char* kSecondAddress = "10.77.0.3";

    LanMachine();
    ~LanMachine();
    LanMachine(const LanMachine&) = delete;
    LanMachine& operator=(const LanMachine&) = delete;

    bool ready() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

    // A socket of the other machine bound to `from` (kAddress or kSecondAddress); the caller owns
    // the descriptor. -1 on failure.
    int socket(int type, const char* from) const;
    // A TCP connection from `from` to this PC's `port`; -1 on failure.
    int connectToThisPc(const char* from, uint16_t port) const;

private:
    std::string failure_;
    int originalNamespace_ = -1;
    int thisPcNamespace_ = -1;
    int lanNamespace_ = -1;
};

}  // namespace qn::test
