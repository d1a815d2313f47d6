#pragma once
// A UDP datagram with any source address and port, as anyone on a network can forge one: the
// whole packet, IP header included, written through a raw socket (AF_INET, SOCK_RAW,
// IPPROTO_RAW) that the caller made in the sending machine's network namespace.
#include <cstddef>
#include <cstdint>

namespace qn::test {

// Source ports no socket of a test's machines has, to forge a stranger's datagrams from: Linux
// gives a socket that binds no port of its own (a guest's, a device's) one of 32768-60999, so a
// datagram forged from these never comes from a real receiver's port by chance, where it would be
// that receiver's own.
inline constexpr uint16_t kStrangerPortFirst = 20000;
inline constexpr uint16_t kStrangerPortCount = 8000;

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
