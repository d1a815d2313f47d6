#pragma once
// The computer's network interfaces as the system lists them: what the streaming host tells
// players about its addresses and wake-up hardware addresses.
#include <string>
#include <vector>

namespace qn::platform {

struct NetworkInterface {
    std::string name;  // "eth0", "wlan0", "tailscale0", ...
    bool up = false;  // switched on
    bool running = false;  // its link works
    bool loopback = false;
    std::vector<std::string> ipv4;  // dotted addresses, in the system's order
    std::string hardwareAddress;  // raw bytes (6 for Ethernet and Wi-Fi); empty when it has none
};

// Every interface once, in the order the system lists them; empty when the list cannot be read.
std::vector<NetworkInterface> networkInterfaces();

}  // namespace qn::platform
