// A guest pairing with the host over a link of its own (streaming/guest/test_support/lan_links.h).
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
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
    // Shared with the relay's thread, which asks them for as long as the conditions stand.
    const auto losing = std::make_shared<std::atomic<bool>>(false);
    const auto lostConnections = std::make_shared<std::atomic<int>>(0);
    // Eight connections to the host's port lost: four checks at least, where two ended the wait.
    constexpr int kLost = 8;
    const auto loseChecks = [losing, lostConnections](const uint8_t* packet, size_t size, bool toMachine) {
        const std::optional<Transport> t = transportOf(packet, size);
        if (!*losing || !t || t->protocol != IPPROTO_TCP || (toMachine ? t->from : t->to) != guest::kHostPort) {
            return false;
        }
        constexpr uint8_t kSyn = 0x02, kAck = 0x10;
        if (!toMachine && (t->tcpFlags & (kSyn | kAck)) == kSyn && ++*lostConnections >= kLost) *losing = false;
        return true;
    };
    lan.setConditions(0, {.loss = 0.1, .delayMs = 200, .drop = loseChecks});
    MovingScreen moving;
    ASSERT_TRUE(moving.drawn());
    LanGuest guest(lan, 0, {});
    // Once it waits for Pair (its request's answer came through).
    ASSERT_TRUE(test::eventually(
        [&] { return askedToPair() && guest.printed().find(guest::kWaitingForPairText) != std::string::npos; },
        std::chrono::seconds(60)))
        << guest.printed();
    *losing = true;
    ASSERT_TRUE(test::eventually(
        [&] { return guest.printed().find(guest::kWaitingThroughLossText) != std::string::npos; },
        std::chrono::seconds(60)))
        << guest.printed() << guest.log();
    // This PC pairs it while its checks are still lost.
    ASSERT_TRUE(approveUntilJoined(1)) << guest.printed() << guest.log();
    EXPECT_GE(lostConnections->load(), kLost);
    EXPECT_TRUE(waitUntilItSaysItPlays(guest)) << guest.printed() << guest.log();
    EXPECT_EQ(guest.printed().find(guest::kHostStoppedAnsweringText), std::string::npos) << guest.printed();
    leaveAndExpectAClean(guest);
}

}  // namespace
}  // namespace qn::host::live
