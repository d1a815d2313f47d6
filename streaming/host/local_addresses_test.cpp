/*
 * Checks the address line and the wake addresses against made-up interface lists, so the results
 * do not depend on the machine. Only the last test reads the system's real list, and it relies on
 * nothing but the loopback interface being there.
 */
#include "streaming/host/local_addresses.h"

#include <gtest/gtest.h>

namespace qn::host {
namespace {

using platform::NetworkInterface;

// The defaults describe a working, ordinary interface without a hardware address. `working` sets
// both `up` and `running`, so no case here covers an interface with just one of them.
NetworkInterface interface(const char* name, std::vector<std::string> ipv4, std::string hardware = "",
                           bool working = true, bool loopback = false) {
    NetworkInterface item;
    item.name = name;
    item.up = working;
    item.running = working;
    item.loopback = loopback;
    item.ipv4 = std::move(ipv4);
    item.hardwareAddress = std::move(hardware);
    return item;
}

// The length is given because the first byte is zero: built from the plain literal, the string
// would be empty.
const std::string kMacA("\x00\x1a\x2b\x3c\x4d\x5e", 6);
const std::string kMacB("\xa0\xb1\xc2\xd3\xe4\xf5", 6);

TEST(LocalAddresses, AddressLine) {
    struct Case {
        const char* name;
        std::vector<NetworkInterface> interfaces;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"LAN and Tailscale",
         {interface("lo", {"127.0.0.1"}, "", true, true), interface("eth0", {"192.168.1.5"}),
          interface("tailscale0", {"100.101.2.3"})},
         "192.168.1.5 (Tailscale 100.101.2.3)"},
        {"Tailscale listed first", {interface("tailscale0", {"100.64.0.1"}), interface("wlan0", {"10.0.0.7"})},
         "10.0.0.7 (Tailscale 100.64.0.1)"},
        {"only loopback and link-local", {interface("lo", {"127.0.0.1"}), interface("eth0", {"169.254.3.4"})},
         "this PC"},
        {"only Tailscale", {interface("tailscale0", {"100.127.255.1"})}, "100.127.255.1"},
        {"100.x outside the Tailscale range is ordinary", {interface("eth0", {"100.128.0.1", "100.63.0.1"})},
         "100.128.0.1"},
        {"an interface that is down", {interface("eth0", {"192.168.1.5"}, "", false), interface("eth1", {"10.1.1.1"})},
         "10.1.1.1"},
        {"no interfaces", {}, "this PC"},
    };
    for (const Case& c : cases) EXPECT_EQ(addressLine(c.interfaces), c.line) << c.name;
}

TEST(LocalAddresses, WakeAddresses) {
    // From eth2 on, each interface breaks just one rule, so dropping a single check from
    // wakeAddresses would let one more entry through. `lo` breaks two, being loopback and all
    // zeros.
    std::vector<NetworkInterface> interfaces = {
        interface("lo", {"127.0.0.1"}, std::string(6, '\0'), true, true),
        interface("eth0", {"192.168.1.5"}, kMacA),
        interface("eth1", {"192.168.2.5"}, kMacA),  // the same hardware twice gives one entry
        interface("wlan0", {"10.0.0.7"}, kMacB),
        interface("eth2", {}, std::string("\x01\x02\x03\x04\x05\x06", 6)),  // no address
        interface("eth3", {"10.0.0.8"}, std::string("\x01\x02\x03\x04\x05\x07", 6), false),  // down
        interface("tun0", {"10.8.0.1"}, ""),  // no hardware address
        interface("ib0", {"10.9.0.1"}, std::string(20, '\x11')),  // not six bytes
        interface("dummy0", {"10.10.0.1"}, std::string(6, '\0')),
    };
    // The order is that of the interfaces, and bytes from 0x80 up must still print as two digits.
    EXPECT_EQ(wakeAddresses(interfaces), (std::vector<std::string>{"00:1a:2b:3c:4d:5e", "a0:b1:c2:d3:e4:f5"}));
    EXPECT_TRUE(wakeAddresses({}).empty());
}

TEST(LocalAddresses, ThisComputerListsItsLoopbackInterface) {
    // The real list: whatever else the machine has, loopback is there and is marked so.
    bool sawLoopback = false;
    for (const NetworkInterface& item : platform::networkInterfaces()) {
        if (item.loopback) {
            sawLoopback = true;
            EXPECT_NE(std::find(item.ipv4.begin(), item.ipv4.end(), "127.0.0.1"), item.ipv4.end());
        }
    }
    // Without this, an empty list would pass, as the loop would have checked nothing.
    EXPECT_TRUE(sawLoopback);
}

}  // namespace
}  // namespace qn::host
