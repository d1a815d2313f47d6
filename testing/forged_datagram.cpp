#include "testing/forged_datagram.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

namespace qn::test {

namespace {

// The Internet checksum of the bytes (RFC 1071), in network order.
uint16_t internetChecksum(const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2 != 0) sum += static_cast<uint32_t>(data[size - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

void putU16BigEndian(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

// An IPv4 header of five words; the identification and the checksum are left to the kernel.
void ipHeader(uint8_t* at, size_t total, uint8_t protocol, uint32_t source, const in_addr& destination) {
    at[0] = 0x45;
    putU16BigEndian(at + 2, static_cast<uint16_t>(total));
    at[8] = 64;  // time to live
    at[9] = protocol;
    const uint32_t from = htonl(source);
    std::memcpy(at + 12, &from, 4);
    std::memcpy(at + 16, &destination, 4);
}

}  // namespace

bool sendForgedDatagram(int rawSocket, uint32_t sourceAddress, uint16_t sourcePort, const char* to, uint16_t port,
                        const void* payload, size_t size) {
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    if (rawSocket < 0 || size > 1400 || ::inet_pton(AF_INET, to, &destination.sin_addr) != 1) return false;
    const size_t total = 20 + 8 + size;
    std::vector<uint8_t> packet(total, 0);
    ipHeader(packet.data(), total, IPPROTO_UDP, sourceAddress, destination.sin_addr);
    uint8_t* udp = &packet[20];
    putU16BigEndian(udp, sourcePort);
    putU16BigEndian(udp + 2, port);
    putU16BigEndian(udp + 4, static_cast<uint16_t>(8 + size));
    // A checksum of 0: none, which IPv4 allows.
    std::memcpy(udp + 8, payload, size);
    return ::sendto(rawSocket, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&destination),
                    sizeof destination) == static_cast<ssize_t>(packet.size());
}

bool sendForgedPortUnreachable(int rawSocket, uint32_t sourceAddress, const char* to, uint16_t from,
                               uint32_t quotedAddress, uint16_t quotedPort) {
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    if (rawSocket < 0 || ::inet_pton(AF_INET, to, &destination.sin_addr) != 1) return false;
    // The ICMP message quotes the refused datagram's IP header and the first 8 bytes after it, its
    // UDP header: by them the kernel finds the socket that sent it.
    constexpr size_t kQuoted = 20 + 8;
    constexpr size_t kTotal = 20 + 8 + kQuoted;
    uint8_t packet[kTotal] = {};
    ipHeader(packet, kTotal, IPPROTO_ICMP, sourceAddress, destination.sin_addr);
    uint8_t* icmp = packet + 20;
    icmp[0] = 3;  // destination unreachable
    icmp[1] = 3;  // port unreachable
    uint8_t* quoted = icmp + 8;
    in_addr quotedTo{htonl(quotedAddress)};
    ipHeader(quoted, kQuoted + 1200, IPPROTO_UDP, ntohl(destination.sin_addr.s_addr), quotedTo);
    putU16BigEndian(quoted + 10, internetChecksum(quoted, 20));
    putU16BigEndian(quoted + 20, from);
    putU16BigEndian(quoted + 22, quotedPort);
    putU16BigEndian(quoted + 24, 8 + 1200);
    putU16BigEndian(icmp + 2, internetChecksum(icmp, 8 + kQuoted));
    return ::sendto(rawSocket, packet, kTotal, 0, reinterpret_cast<sockaddr*>(&destination), sizeof destination) ==
           static_cast<ssize_t>(kTotal);
}

}  // namespace qn::test
