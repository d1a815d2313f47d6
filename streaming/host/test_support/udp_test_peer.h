#pragma once
// For tests of the host: a UDP peer on a loopback address that sends to the host and reads what
// comes back.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/sockets.h"

namespace qn::host {

struct UdpTestPeer {
    using Bytes = std::vector<uint8_t>;

    platform::Socket socket;
    platform::SocketAddress address;

    explicit UdpTestPeer(const char* ip = "127.0.0.1")
        : socket(platform::bindUdp(ip, 0)), address(platform::localAddress(socket)) {}

    void send(uint16_t port, const Bytes& bytes) const {
        platform::sendTo(socket, bytes.data(), bytes.size(), {"127.0.0.1", port});
    }
    // The next datagram, or nothing within waitMs.
    std::optional<Bytes> receive(int waitMs = 200) const {
        if (!platform::waitReadable(socket, waitMs)) return std::nullopt;
        Bytes buffer(4096);
        const long size = platform::receiveFrom(socket, buffer.data(), buffer.size(), nullptr);
        if (size < 0) return std::nullopt;
        buffer.resize(static_cast<size_t>(size));
        return buffer;
    }
    // Every datagram that comes until 50 ms pass without one.
    std::vector<Bytes> receiveAll() const {
        std::vector<Bytes> all;
        while (std::optional<Bytes> datagram = receive(50)) all.push_back(*datagram);
        return all;
    }
};

}  // namespace qn::host
