#include "streaming/host/host_sockets.h"

namespace qn::host {

// Connections the system completes before the port's thread takes them. A crowd on the network
// that makes connections as fast as it can fills a short queue while that thread waits to run, and
// a connection that finds it full is turned away for a second: a device's too.
constexpr int kListenBacklog = 512;

platform::Socket openTcpListener(uint16_t port) {
    return platform::listenTcp("", port, kListenBacklog);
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
