// A guest pairing with the host over a link of its own (streaming/guest/test_support/lan_links.h).
#include <chrono>
#include <string>

#include "streaming/guest/direct_session.h"
#include "streaming/guest/http_client.h"
#include "streaming/guest/test_support/lan_links.h"
#include "testing/eventually.h"

namespace qn::host::live {
namespace {

// Found pairing through a link that lost a tenth of its packets with 200 ms each way: the guest gave
// up waiting for Pair ("The host stopped answering while waiting for Pair.") 2 s after it began,
// though this PC had paired it: two checks of its request in a row that the link lost ended the
// wait. Here, on such a link, every check is lost for a while: the guest says the network is losing
// packets and asks on, and once its checks get through it plays.
TEST_F(GuestsOnLanLinks, ALossyLinkEndsNoWaitForPair) {
    // Eight connections to the host's port lost: four checks at least, where two ended the wait.
    constexpr int kLost = 8;
    const LostConnections checks(guest::kHostPort, kLost);
    lan.setConditions(0, {.loss = 0.1, .delayMs = 200, .drop = checks.drop()});
    MovingScreen moving;
    ASSERT_TRUE(moving.drawn());
    LanGuest guest(lan, 0, {});
    // Once it waits for Pair (its request's answer came through).
    ASSERT_TRUE(test::eventually(
        [&] { return askedToPair() && guest.printed().find(guest::kWaitingForPairText) != std::string::npos; },
        std::chrono::seconds(60)))
        << guest.printed();
    checks.start();
    ASSERT_TRUE(test::eventually(
        [&] { return guest.printed().find(guest::kWaitingThroughLossText) != std::string::npos; },
        std::chrono::seconds(60)))
        << guest.printed() << guest.log();
    // This PC pairs it while its checks are still lost.
    ASSERT_TRUE(approveUntilJoined(1)) << guest.printed() << guest.log();
    EXPECT_GE(checks.lost(), kLost);
    EXPECT_TRUE(waitUntilItSaysItPlays(guest)) << guest.printed() << guest.log();
    EXPECT_EQ(guest.printed().find(guest::kHostStoppedAnsweringText), std::string::npos) << guest.printed();
    leaveAndExpectAClean(guest);
}

}  // namespace
}  // namespace qn::host::live
