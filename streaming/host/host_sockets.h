#pragma once
// The host's six ports and how they are opened, on every local IPv4 address.
#include <cstdint>
#include <string>

#include "platform/sockets.h"

namespace qn::host {

inline constexpr uint16_t kHttpPort = 28765;  // TCP, the JSON interface
inline constexpr uint16_t kVideoTcpPort = 28766;  // TCP, screen viewers
inline constexpr uint16_t kAudioUdpPort = 28767;  // UDP, sound subscriptions
inline constexpr uint16_t kInputPort = 28768;  // UDP, controller, mouse and keys
inline constexpr uint16_t kAudioTcpPort = 28769;  // TCP, sound listeners
inline constexpr uint16_t kVideoUdpPort = 28770;  // UDP, picture subscriptions and repair

// A listener with a backlog of 512; invalid when the port is taken (Linux refuses a second
// listener on a port even with address reuse, which only lets a restart past TIME_WAIT).
platform::Socket openTcpListener(uint16_t port);
// A UDP socket whose receives give up after 200 ms, so its thread sees a stop in time; the send
// buffer is set when sendBufferBytes is not 0. It tells each datagram's arrival address, so that
// answers leave from the address the peer used. Invalid when the port is taken.
platform::Socket openUdpSocket(uint16_t port, int sendBufferBytes);
// "192.168.1.20:50000", the key of the UDP subscriber tables.
std::string addressKey(const platform::SocketAddress& address);

}  // namespace qn::host
