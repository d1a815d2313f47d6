#include "testing/forged_datagram.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

namespace qn::test {

bool sendForgedDatagram(int rawSocket, uint32_t sourceAddress, uint16_t sourcePort, const char* to, uint16_t port,
                        const void* payload, size_t size) {
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    if (rawSocket < 0 || size > 1400 || ::inet_pton(AF_INET, to, &destination.sin_addr) != 1) return false;
    const size_t total = 20 + 8 + size;
    std::vector<uint8_t> packet(total, 0);
    packet[0] = 0x45;  // IPv4, a header of five words
    packet[2] = static_cast<uint8_t>(total >> 8);
    packet[3] = static_cast<uint8_t>(total);
    packet[8] = 64;  // time to live
    packet[9] = IPPROTO_UDP;
    // The identification and the header's checksum are left to the kernel.
    const uint32_t source = htonl(sourceAddress);
    std::memcpy(&packet[12], &source, 4);
    std::memcpy(&packet[16], &destination.sin_addr, 4);
    uint8_t* udp = &packet[20];
    udp[0] = static_cast<uint8_t>(sourcePort >> 8);
    udp[1] = static_cast<uint8_t>(sourcePort);
    udp[2] = static_cast<uint8_t>(port >> 8);
    udp[3] = static_cast<uint8_t>(port);
    udp[4] = static_cast<uint8_t>((8 + size) >> 8);
    udp[5] = static_cast<uint8_t>(8 + size);
    // A checksum of 0: none, which IPv4 allows.
    std::memcpy(udp + 8, payload, size);
    return ::sendto(rawSocket, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&destination),
                    sizeof destination) == static_cast<ssize_t>(packet.size());
}

}  // namespace qn::test
