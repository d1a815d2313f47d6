#pragma once
// A UDP datagram with any source address and port, as anyone on a network can forge one: the
// whole packet, IP header included, written through a raw socket (AF_INET, SOCK_RAW,
// IPPROTO_RAW) that the caller made in the sending machine's network namespace.
#include <cstddef>
#include <cstdint>

namespace qn::test {

// Sends `payload` from sourceAddress:sourcePort (host order) to `to` (dotted IPv4):port. False
// when it could not be sent.
bool sendForgedDatagram(int rawSocket, uint32_t sourceAddress, uint16_t sourcePort, const char* to, uint16_t port,
                        const void* payload, size_t size);

// An ICMP "port unreachable" from sourceAddress (host order) to `to` (dotted IPv4), about a UDP
// datagram that `to` sent from its port `from` to quotedAddress:quotedPort (host order), as the
// machine at quotedAddress would answer one to a closed port. False when it could not be sent.
bool sendForgedPortUnreachable(int rawSocket, uint32_t sourceAddress, const char* to, uint16_t from,
                               uint32_t quotedAddress, uint16_t quotedPort);

}  // namespace qn::test
