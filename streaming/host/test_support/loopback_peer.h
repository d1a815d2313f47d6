#pragma once
// For tests of the host and its relay: sockets that speak from a chosen loopback address, so a
// second address (127.0.0.2) can pose as another machine on the network.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "platform/sockets.h"

namespace qn::host {

// A TCP or UDP socket bound to `from` (a loopback address) and, for TCP, connected to
// 127.0.0.1:port.
inline platform::Socket loopbackSocket(int type, const char* from, uint16_t port) {
    platform::Socket socket(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    if (::bind(socket.descriptor(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return {};
    if (type == SOCK_STREAM) {
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        if (::connect(socket.descriptor(), reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) return {};
    }
    return socket;
}

inline platform::Socket connectFrom(const char* from, uint16_t port) {
    return loopbackSocket(SOCK_STREAM, from, port);
}

}  // namespace qn::host
