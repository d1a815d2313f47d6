/*
 * Turns the system's interface list into display lines and cuts the address back out of one. The
 * formatting takes the interfaces as an argument, so it can run on made-up lists;
 * listNetworkAddresses feeds it the real ones.
 */
#include "streaming/host/tab/address_lines.h"

#include "foundation/text.h"

namespace qn {

std::vector<std::string> networkAddressLines(const std::vector<platform::NetworkInterface>& interfaces) {
    std::vector<std::string> lines;
    for (const platform::NetworkInterface& interface : interfaces) {
        if (!interface.up || !interface.running || interface.loopback) continue;
        for (const std::string& address : interface.ipv4) {
            if (startsWith(address, "169.254.")) continue;  // link-local: no one else can use it
            std::string name = interface.name;
            if (startsWith(address, "100.")) name += " (Tailscale)";
            lines.push_back(address + "  -  " + name);
        }
    }
    return lines;
}

std::vector<std::string> listNetworkAddresses() { return networkAddressLines(platform::networkInterfaces()); }

// Without a space, find gives npos and substr then returns the whole line.
std::string bareAddress(const std::string& line) { return line.substr(0, line.find(' ')); }

}  // namespace qn
