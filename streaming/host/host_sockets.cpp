#include "streaming/host/host_sockets.h"

namespace qn::host {

platform::Socket openTcpListener(uint16_t port) {
    return platform::listenTcp("", port, 16);
}

platform::Socket openUdpSocket(uint16_t port, int sendBufferBytes) {
    // Unconnected UDP sockets on Linux never report ICMP port-unreachable as a receive error, so
    // nothing needs switching off for a subscriber that went away.
    platform::Socket socket = platform::bindUdp("", port);
    if (!socket.valid()) return {};
    platform::setReceiveTimeout(socket, 200);
    platform::reportArrivalAddress(socket);
    if (sendBufferBytes != 0) platform::setSendBufferSize(socket, sendBufferBytes);
    return socket;
}

std::string addressKey(const platform::SocketAddress& address) {
    return address.ip + ":" + std::to_string(address.port);
}

}  // namespace qn::host
