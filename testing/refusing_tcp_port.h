#pragma once
// A loopback TCP port that refuses every connection for as long as the object lives: a TCP socket
// bound to it that never listens. A port merely left free (or a UDP socket's number) can be taken
// meanwhile by a listener of another test running beside this one, and a connection meant to be
// refused then reaches it and waits.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace qn::test {

class RefusingTcpPort {
public:
    RefusingTcpPort() : descriptor_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (descriptor_ >= 0 && ::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~RefusingTcpPort() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    RefusingTcpPort(const RefusingTcpPort&) = delete;
    RefusingTcpPort& operator=(const RefusingTcpPort&) = delete;

    // 0 when no port could be held.
    uint16_t port() const { return port_; }

private:
    int descriptor_ = -1;
    uint16_t port_ = 0;
};

}  // namespace qn::test
