#include "foundation/address_mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qn {
namespace {

const std::string kMask = kAddressMask;

TEST(AddressMask, NamedAddressesAreMaskedWhereverTheyStand) {
    struct Case {
        std::string text;
        std::vector<std::string> needles;
        std::string shown;
    };
    const Case cases[] = {
        {"Could not connect to host on port 28765", {"", ""}, "Could not connect to host on port 28765"},
        {"192.168.1.20 did not answer (192.168.1.20)", {"192.168.1.20", ""},
         kMask + " did not answer (" + kMask + ")"},
        {"Remote co-op on 10.0.0.2 via 10.0.0.2, host 10.0.0.20", {"10.0.0.20", "10.0.0.2"},
         "Remote co-op on " + kMask + " via " + kMask + ", host " + kMask},
        {"111", {"1"}, kMask + kMask + kMask},
        {"Relay at relay.example.net answered", {"relay.example.net"}, "Relay at " + kMask + " answered"},
    };
    for (const Case& c : cases) EXPECT_EQ(maskAddresses(c.text, c.needles), c.shown) << c.text;
    EXPECT_EQ(kMask.size(), 30u);
}

// Every IP address but for its last part, so two rows of one network stay apart; what only looks
// like one (a time, a version, a hardware address, a longer number) stays.
TEST(AddressMask, EveryIpAddressKeepsOnlyItsLastPart) {
    const std::string v4 = "\u2022\u2022\u2022.\u2022\u2022\u2022.\u2022.";
    const std::string v6 = "\u2022\u2022\u2022\u2022:\u2022\u2022\u2022\u2022:";
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"Kitchen laptop (192.168.1.20) wants to join.", "Kitchen laptop (" + v4 + "20) wants to join."},
        {"Join at 10.77.0.1 (Tailscale 100.101.102.103).", "Join at " + v4 + "1 (Tailscale " + v4 + "103)."},
        {"192.168.1.20:28765", v4 + "20:28765"},
        {"16:27:24  Hosting at 10.0.0.5.", "16:27:24  Hosting at " + v4 + "5."},
        {"fe80::1c2d and [::1]:28765", v6 + "1c2d and [" + v6 + "1]:28765"},
        {"2001:db8:0:0:0:0:2:1", v6 + "1"},
        // An IPv4 address as a dual-stack socket shows it: its own parts masked too.
        {"Den PC (::ffff:10.99.8.2) wants to join.", "Den PC (" + v6 + v4 + "2) wants to join."},
        {"[::ffff:192.168.1.20]:28765 and ::FFFF:10.0.0.5.", "[" + v6 + v4 + "20]:28765 and " + v6 + v4 + "5."},
        {"64:ff9b::10.0.0.7", v6 + v4 + "7"},
        {"Quarn 1.2.3.4.5, 256.1.1.1, 1.2.3, aa:bb:cc:dd:ee:ff, v10.0.0.1",
         "Quarn 1.2.3.4.5, 256.1.1.1, 1.2.3, aa:bb:cc:dd:ee:ff, v10.0.0.1"},
    };
    for (const Case& c : cases) EXPECT_EQ(maskIpAddresses(c.text), c.shown) << c.text;
    EXPECT_EQ(maskAllAddresses("10.0.0.2 at 10.0.0.20", {"10.0.0.20"}), v4 + "2 at " + kMask);
}

}  // namespace
}  // namespace qn
