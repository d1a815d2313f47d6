// Guests whose links fail for a while and come back, on a real network of the test's own
// (streaming/guest/test_support/lan_links.h): the way back to the full picture depends on each
// guest's own link, and what the host learnt of a link outlives the subscription it learnt it by.
// How soon each comes back is the bench weak_links_bench's to measure; these tests say that it does.
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "streaming/guest/test_support/lan_links.h"
#include "streaming/host/host_record.h"
#include "testing/eventually.h"

namespace qn::host::live {
namespace {

// Of the pictures that reached the machine's port, the share `width` wide (0 when none came).
double shareAtPort(const Traffic& t, uint16_t port, uint16_t width) {
    const auto at = t.widthsAtPort.find(port);
    if (at == t.widthsAtPort.end()) return 0;
    int all = 0, wide = 0;
    for (const auto& [w, count] : at->second) {
        all += count;
        if (w == width) wide += count;
    }
    return all == 0 ? 0.0 : static_cast<double>(wide) / all;
}

// Pictures that reached the machine's port.
int picturesAtPort(const Traffic& t, uint16_t port) {
    const auto at = t.widthsAtPort.find(port);
    int all = 0;
    if (at != t.widthsAtPort.end()) {
        for (const auto& [width, count] : at->second) all += count;
    }
    return all;
}

// Whether the running host holds a UDP subscription at `ip` whose link is as `is` asks.
bool aSubscriptionAt(const std::string& ip, const std::function<bool(const ReceiverLink&)>& is) {
    const std::shared_ptr<Host> host = runningHostRecord();
    MutexLock lock(host->media.clientsMutex);
    for (const auto& [key, subscriber] : host->media.videoSubscribers) {
        if (subscriber.ip == ip && is(subscriber.link)) return true;
    }
    return false;
}

// Whether the running host holds a TCP viewer at `ip` that is as `is` asks.
bool aViewerAt(const std::string& ip, const std::function<bool(const VideoViewer&)>& is) {
    const std::shared_ptr<Host> host = runningHostRecord();
    MutexLock lock(host->media.clientsMutex);
    for (const VideoViewer& viewer : host->media.videoViewers) {
        if (viewer.address == ip && is(viewer)) return true;
    }
    return false;
}

// Three guests: two on clean links, the third on a link of 1 Mbit/s, which gets the smaller picture
// and holds its rate down.
class GuestsBesideAWeakViewer : public GuestsOnLanLinks {
protected:
    GuestsBesideAWeakViewer() : GuestsOnLanLinks(3) {}
    static constexpr int kWeak = 2;
};

// Found cutting a clean guest's link for 1.5-4 s while a guest on a 1 Mbit/s link watched the
// smaller picture: the cut guest was moved to the smaller picture too (fair, while nothing came),
// and once its link was back it was held there 7.5-34.8 s, at the rate the weak guest's link held
// that picture to (0.2-0.3 Mbit/s), while its neighbour on a link like its own got 8 Mbit/s. Now it
// is back on the full picture once its link is: after a short cut, and after one long enough for it
// to give its UDP picture up and subscribe again from another port. The other clean guest keeps the
// full picture throughout, and the weak guest the smaller one.
TEST_F(GuestsBesideAWeakViewer, ACutGuestIsBackOnTheFullPictureWhoeverHoldsTheSmallerOneDown) {
    lan.setConditions(kWeak, {.bitsPerSecond = 1000000});
    ASSERT_TRUE(openSession({.screen = Session::Screen::busy, .megabitsPerSecond = 8, .tone = true,
                             .machines = {0, 1, kWeak}}));
    LanGuest& cut = guest(0);
    ASSERT_TRUE(waitFor(1, [](const Traffic& t) { return t.udpInUse && t.pictures.size() > 120; }));
    ASSERT_TRUE(test::eventually([&] { return newestAre(kWeak, kWidth / 2, 60); }, std::chrono::seconds(60)))
        << guest(kWeak).log();
    ASSERT_TRUE(test::eventually([&] { return traffic(0).udpInUse && newestAre(0, kWidth, 120); },
                                 std::chrono::seconds(60)))
        << cut.log();
    const size_t cleanBefore = traffic(1).widths.size();
    for (const bool untilItGivesUp : {false, true}) {
        const size_t givenUp = occurrences(cut.log(), "UDP video stopped (");
        lan.setConditions(0, {.cut = true});
        const auto cutAt = std::chrono::steady_clock::now();
        // A short cut lasts until the host has taken it for a stall (a second without a picture);
        // a long one until the guest gives its UDP picture up.
        if (untilItGivesUp) {
            ASSERT_TRUE(test::eventually([&] { return occurrences(cut.log(), "UDP video stopped (") > givenUp; },
                                         std::chrono::seconds(30)))
                << cut.log();
        } else {
            ASSERT_TRUE(test::eventually(
                [&] {
                    return aSubscriptionAt(lan.address(0),
                                           [](const ReceiverLink& link) { return link.takes(Rendition::Low); });
                },
                std::chrono::seconds(30)));
        }
        const double cutFor = secondsSince(cutAt);
        const Traffic before = traffic(0);
        lan.setConditions(0, {});
        const auto back = std::chrono::steady_clock::now();
        // Back on the full picture: 120 full-sized pictures in a row, all of them since the link.
        EXPECT_TRUE(waitFor(
            0,
            [&](const Traffic& t) {
                return t.widths.size() >= before.widths.size() + 120 && newestAre(0, kWidth, 120);
            },
            std::chrono::seconds(60)))
            << cut.log();
        std::printf("cut for %.1f s%s: back on the full picture %.1f s after its link\n", cutFor,
                    untilItGivesUp ? " (until it gave its UDP picture up)" : "", secondsSince(back));
    }
    // The other clean guest kept the full picture, but for moments of a busy test machine; the weak
    // guest the smaller one.
    const Traffic clean = traffic(1);
    int full = 0, all = 0;
    for (auto it = std::next(clean.widths.begin(), static_cast<long>(cleanBefore)); it != clean.widths.end(); ++it) {
        full += it->second == kWidth;
        ++all;
    }
    EXPECT_GE(full, all * 95 / 100);
    EXPECT_TRUE(newestAre(kWeak, kWidth / 2, 30));
}

// Found joining on a 1 Mbit/s link: every 10-11 s the guest subscribed again (from another port)
// and the host started each new subscription on the full picture at 7-11 Mbit/s, as if it had not
// just found its link too slow for it; the guest got 0.7-2 whole pictures a second. A guest whose
// link was found too slow starts its next subscription on the smaller picture; a clean guest whose
// link was only cut for a while (the control) starts its next on the full one.
TEST_F(GuestsOnLanLinks, ANewSubscriptionStartsOnThePictureItsGuestsLinkWasFoundToCarry) {
    const LanNetwork::Conditions slowLink{.bitsPerSecond = 2000000, .queueMs = 100};
    ASSERT_TRUE(openSession({.screen = Session::Screen::busy, .megabitsPerSecond = 8, .tone = true, .link = slowLink,
                             .machines = {0, 1}}));
    ASSERT_TRUE(waitFor(1, [](const Traffic& t) { return t.udpInUse && t.pictures.size() > 120; }));
    ASSERT_TRUE(test::eventually([&] { return traffic(0).udpInUse && newestAre(0, kWidth / 2, 120); },
                                 std::chrono::seconds(60)))
        << guest(0).log();
    // Its UDP picture's own windows found the link too slow (a move its TCP connection made for it
    // proves nothing: TCP falls behind on a link that only loses at random too).
    ASSERT_TRUE(test::eventually(
        [&] {
            return aSubscriptionAt(lan.address(0), [](const ReceiverLink& link) { return link.judge.slowSeen(); });
        },
        std::chrono::seconds(60)))
        << guest(0).log();
    // Both links are cut until both guests gave their UDP picture up.
    const size_t ports[2] = {traffic(0).picturePorts.size(), traffic(1).picturePorts.size()};
    const size_t givenUp[2] = {occurrences(guest(0).log(), "UDP video stopped ("),
                               occurrences(guest(1).log(), "UDP video stopped (")};
    for (int machine : {0, 1}) lan.setConditions(machine, {.cut = true});
    for (int machine : {0, 1}) {
        ASSERT_TRUE(test::eventually(
            [&] { return occurrences(guest(static_cast<size_t>(machine)).log(), "UDP video stopped (") > givenUp[machine]; },
            std::chrono::seconds(30)))
            << guest(static_cast<size_t>(machine)).log();
    }
    lan.setConditions(0, slowLink);
    lan.setConditions(1, {});
    // Each subscribes again from another port, and takes 60 pictures there.
    uint16_t newPort[2] = {0, 0};
    for (int machine : {0, 1}) {
        ASSERT_TRUE(waitFor(machine,
                            [&](const Traffic& t) {
                                return t.picturePorts.size() > ports[machine] &&
                                       picturesAtPort(t, t.picturePorts.back()) >= 60;
                            },
                            std::chrono::seconds(60)))
            << guest(static_cast<size_t>(machine)).log();
        newPort[machine] = traffic(machine).picturePorts.back();
    }
    const double slowFull = shareAtPort(traffic(0), newPort[0], kWidth);
    std::printf("at its new port the slow guest got %.0f %% of its pictures full-sized; the clean guest then gets "
                "the full picture\n",
                slowFull * 100);
    EXPECT_EQ(slowFull, 0.0) << guest(0).log();
    EXPECT_TRUE(test::eventually([&] { return newestAre(1, kWidth, 120); }, std::chrono::seconds(30)))
        << guest(1).log();
}

// Found joining on a 1 or 2 Mbit/s link, in 15 of 16 joins: the guest's TCP picture fell behind at
// once and was moved to the smaller picture, its UDP picture went along, and 1-5 s later the host
// tried that on the full picture ("its own link was not seen to carry less since it last carried
// it"), 3-11 Mbit/s into the link for a second or two. What the TCP picture found of the link counts
// for the UDP picture: once on the smaller picture, the guest is sent no full-sized picture over
// its slow link again.
TEST_F(GuestsOnLanLinks, AGuestsUdpPictureIsNotTriedOnWhatItsTcpPictureFoundTooSlow) {
    ASSERT_TRUE(openSession({.screen = Session::Screen::busy, .megabitsPerSecond = 8, .tone = true,
                             .link = {.bitsPerSecond = 2000000, .queueMs = 100}}));
    // On the smaller picture over UDP for 300 pictures (5 s and more, past the try that came 1-5 s
    // after the move).
    ASSERT_TRUE(test::eventually([&] { return traffic(0).udpInUse && newestAre(0, kWidth / 2, 300); },
                                 std::chrono::seconds(60)))
        << guest(0).log();
    const Traffic t = traffic(0);
    int64_t smallerFrom = -1;
    int fullAfter = 0;
    for (const auto& [id, offered] : t.picturesOffered) {
        if (offered.width == kWidth / 2 && smallerFrom < 0) smallerFrom = offered.atMs;
        if (offered.width == kWidth && smallerFrom >= 0) ++fullAfter;
    }
    std::printf("full-sized pictures sent over UDP after the first smaller one: %d\n", fullAfter);
    EXPECT_EQ(fullAfter, 0) << guest(0).log();
}

// Found cutting a clean guest's link for 1.5 s while it still took its TCP picture, its UDP one
// starting: once the link was back, the guest's reports came at once, but its connection, whose
// retries the kernel had backed off meanwhile, wrote nothing for a while, and the host took that for
// a link too slow for the full picture ("it carried 0 kbit/s"); its UDP picture started on the
// smaller one and was back on the full one 7.3 s after the link. A cut is no slow link, however the
// guest takes its picture: neither of its pictures goes smaller for it.
TEST_F(GuestsOnLanLinks, ACutWhileOnTheTcpPictureIsNoSlowLink) {
    ASSERT_TRUE(openSession({.screen = Session::Screen::busy, .megabitsPerSecond = 8, .tone = true}));
    const std::string address = lan.address(0);
    // Its TCP picture flows while its UDP one starts (its subscription's own, not yet in use).
    ASSERT_TRUE(test::eventually(
        [&] {
            return aViewerAt(address, [](const VideoViewer& v) { return !v.waitingForKeyframe; }) &&
                   aSubscriptionAt(address, [](const ReceiverLink&) { return true; });
        },
        std::chrono::seconds(60)))
        << guest(0).log();
    ASSERT_FALSE(traffic(0).udpInUse) << "the guest took its UDP picture before the cut";
    lan.setConditions(0, {.cut = true});
    // Cut until its connection holds more than a second of its picture.
    const bool fellBehind = test::eventually(
        [&] { return aViewerAt(address, [](const VideoViewer& v) { return v.link.fellBehind; }); });
    lan.setConditions(0, {});
    ASSERT_TRUE(fellBehind) << guest(0).log();
    const uint32_t offeredBefore = traffic(0).picturesOffered.empty() ? 0 : traffic(0).picturesOffered.rbegin()->first;
    ASSERT_TRUE(waitFor(0, [&](const Traffic& t) { return t.udpInUse && newestAre(0, kWidth, 120); },
                        std::chrono::seconds(60)))
        << guest(0).log();
    int smaller = 0;
    const Traffic t = traffic(0);
    for (auto it = t.picturesOffered.upper_bound(offeredBefore); it != t.picturesOffered.end(); ++it) {
        smaller += it->second.width == kWidth / 2;
    }
    std::printf("smaller pictures sent it over UDP after the cut: %d\n", smaller);
    EXPECT_EQ(smaller, 0) << guest(0).log();
    EXPECT_FALSE(aViewerAt(address, [](const VideoViewer& v) { return v.link.judge.slowSeen(); })) << guest(0).log();
}

}  // namespace
}  // namespace qn::host::live
