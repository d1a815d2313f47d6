#pragma once
// Another machine on this PC's network, for tests that play a guest or an attacker elsewhere on
// the LAN. The calling thread (and every thread it starts afterwards) moves into a network
// namespace of its own, "this PC", with loopback up and the address 10.77.0.1; a second namespace
// joined to it by a veth pair is the other machine, with 10.77.0.2 and 10.77.0.3. Traffic never
// leaves the two. Making namespaces needs CAP_SYS_ADMIN (root) and the `ip` program (iproute2):
// without them ready() is false and failure() says why, so the test can skip saying so.
// Everything is removed when the object goes: the calling thread returns to its own namespace, and
// the two namespaces vanish with their last socket.
#include <cstddef>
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
    // One HTTP POST of a JSON body from `from` to this PC's `port`, and the whole answer (until the
    // other side closes, 10 s at most); "" when it could not be sent.
    std::string post(const char* from, uint16_t port, const std::string& path, const std::string& body) const;

    // Moves the calling thread into the other machine for good: a thread that plays it makes its
    // sockets there without moving for each (which takes a while). False when it cannot.
    bool enter() const;

    // More addresses of the other machine: 10.77.0.<first> to 10.77.0.<first + count - 1> (a crowd
    // of machines, as far as this PC can tell). False when they could not all be added.
    bool addAddresses(int first, int count);
    // 10.77.0.<last byte>, for the addresses added.
    static std::string address(int lastByte);
    // The other machine's network namespace as a path a program started meanwhile can enter
    // (`nsenter --net=<path> ...`), valid while this object lives.
    std::string namespacePath() const;
    // One UDP datagram from the other machine to this PC's `port` with any source address and
    // port, as anyone on a network can forge it. False when it could not be sent.
    bool sendForged(uint32_t sourceAddress, uint16_t sourcePort, uint16_t port, const void* payload, size_t size);

private:
    // A socket of the other machine, made there whichever namespace the calling thread is in; -1
    // on failure.
    int socketThere(int type, int protocol) const;

    std::string failure_;
    int originalNamespace_ = -1;
    int thisPcNamespace_ = -1;
    int lanNamespace_ = -1;
    int rawSocket_ = -1;  // the other machine's, for forged datagrams; made at the first one
};

}  // namespace qn::test
