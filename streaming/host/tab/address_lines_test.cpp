/*
 * Checks the address lines against made-up interface lists, so the results don't depend on the
 * machine running the tests, and checks that the address can be cut back out of a line.
 */
#include "streaming/host/tab/address_lines.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

// The defaults describe a working interface, so a case spells out only the flags that should get
// it skipped.
platform::NetworkInterface interface(const std::string& name, std::vector<std::string> ipv4, bool up = true,
                                     bool running = true, bool loopback = false) {
    platform::NetworkInterface entry;
    entry.name = name;
    entry.up = up;
    entry.running = running;
    entry.loopback = loopback;
    entry.ipv4 = std::move(ipv4);
    return entry;
}

TEST(AddressLines, WorkingInterfacesInSystemOrderWithTheirNames) {
    struct Case {
        const char* what;
        std::vector<platform::NetworkInterface> interfaces;
        std::vector<std::string> lines;
    };
    // In the second case, lo is up and running, so only its loopback flag rules it out; wlan0 is
    // up but not running; eth0 works, but its one address is link-local. In the fourth, eth0 loses
    // its 169.254 address and keeps the other, so the skip applies per address, not per interface.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"loopback, down, not running and link-local give nothing",
         {interface("lo", {"127.0.0.1"}, true, true, true), interface("eth1", {"192.168.5.2"}, false, false),
          interface("wlan0", {"192.168.5.3"}, true, false), interface("eth0", {"169.254.10.20"})},
         {}},
        {"two addresses of one interface are two lines, in the system's order",
         {interface("wlan0", {"192.168.1.20", "10.0.0.7"}), interface("eth0", {"172.16.0.4"})},
         {"192.168.1.20  -  wlan0", "10.0.0.7  -  wlan0", "172.16.0.4  -  eth0"}},
        {"every 100. address is marked, not only 100.64.0.0/10",
         {interface("tailscale0", {"100.101.102.103"}), interface("eth0", {"100.5.6.7", "169.254.1.1"})},
         {"100.101.102.103  -  tailscale0 (Tailscale)", "100.5.6.7  -  eth0 (Tailscale)"}},
        {"an interface without a name", {interface("", {"192.168.1.9"})}, {"192.168.1.9  -  "}},
    };
    for (const Case& c : cases) EXPECT_EQ(networkAddressLines(c.interfaces), c.lines) << c.what;
}

TEST(AddressLines, TheBareAddressIsTheTextBeforeTheFirstSpace) {
    EXPECT_EQ(bareAddress("100.101.102.103  -  tailscale0 (Tailscale)"), "100.101.102.103");
    EXPECT_EQ(bareAddress("192.168.1.20"), "192.168.1.20");
}

}  // namespace
}  // namespace qn
