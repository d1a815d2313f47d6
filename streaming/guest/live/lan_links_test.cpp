// Guests on a real network, each on a link of its own that the test cuts, slows, makes lossy or
// forges on (streaming/guest/test_support/lan_links.h).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "streaming/guest/direct_session.h"
#include "streaming/guest/test_support/lan_links.h"
#include "streaming/host/host_record.h"
#include "streaming/host/media/capture_rules.h"
#include "streaming/host/media/h264_encoding.h"
#include "streaming/host/stream_limits.h"
#include "streaming/net/audio_messages.h"
#include "streaming/net/datagram_tag.h"
#include "streaming/net/video_messages.h"
#include "testing/eventually.h"
#include "testing/forged_datagram.h"
#include "testing/repeated.h"
#include "testing/thread_count.h"
#include "testing/world_sound_server.h"

namespace qn::host::live {
namespace {

// Found by cutting one guest's network for five seconds: the healthy guest's picture froze and its
// sound went silent, because the host wrote to the cut guest's connection while it held the lock
// every picture and sound needs. Now, while the cut guest's picture connection takes nothing, the
// other guest gets picture and sound on; and the cut guest, its link back, plays on.
TEST_F(GuestsOnLanLinks, ACutLinkHoldsUpOnlyItsOwnGuest) {
    ASSERT_TRUE(openSession({.tone = true, .machines = {0, 1}, .picturesOverUdp = 60}));
    LanGuest &cut = guest(0), &healthy = guest(1);

    lan.setConditions(0, {.cut = true});
    // Once the host no longer hears the cut guest's subscriptions it writes the picture to its TCP
    // connection, which takes nothing.
    ASSERT_TRUE(waitFor(0, [](const Traffic& t) { return t.tcpPictureStalled >= 3; }, std::chrono::seconds(30)));
    const Traffic before = traffic(1);
    // The healthy guest's next 60 pictures and 50 packets of sound take about a second on a quiet
    // machine. Held up behind the cut guest, it would get nothing until the host dropped that
    // guest's connection after its 10 s without progress, which is checked next.
    EXPECT_TRUE(waitFor(1, [&](const Traffic& t) {
        return t.pictures.size() >= before.pictures.size() + 60 && t.soundPackets >= before.soundPackets + 50;
    }, std::chrono::seconds(30)));
    EXPECT_GT(traffic(0).tcpPictureStalled, 0);
    EXPECT_FALSE(traffic(0).tcpPictureEnded);  // the host keeps the cut guest's connection

    lan.setConditions(0, {});
    const Traffic back = traffic(0);
    EXPECT_TRUE(waitFor(0, [&](const Traffic& t) {
        return t.tcpPictureBytes > back.tcpPictureBytes + 100000 || t.pictures.size() > back.pictures.size() + 60;
    })) << cut.printed();
    EXPECT_FALSE(cut.child().wait(std::chrono::seconds(0))) << cut.printed();  // still playing
    EXPECT_EQ(cut.printed().find("Video connection closed."), std::string::npos) << cut.printed();
    for (LanGuest* guest : {&cut, &healthy}) {
        guest->child().terminate();
        const std::optional<int> exitCode = guest->child().wait(std::chrono::seconds(60));
        ASSERT_TRUE(exitCode) << guest->printed();
        EXPECT_EQ(*exitCode, 0) << guest->printed();
    }
}

// Found by forging, from another machine, a subscription in a playing guest's name (its address,
// another port) and repair requests sweeping frame ids: everyone's rate fell from 5.6 to 1.5
// Mbit/s within 4 s and stayed there while the sweep lasted. With a spray of subscriptions with
// the "picture over UDP" flag, for the picture and the sound, from a hundred ports besides: the
// guest plays on over UDP, its TCP picture stays paused, and the rate stays the user's.
TEST_F(GuestsOnLanLinks, DatagramsForgedInAGuestsNameMoveNeitherTheRateNorItsPicture) {
    ASSERT_TRUE(openSession({.picturesOverUdp = 60}));
    LanGuest& guest = this->guest(0);
    std::shared_ptr<Host> host = runningHostRecord();
    const int32_t rateBefore = host->media.measuredBitrate.load();

    // The other machine forges from the guest's address until the guest has had 300 more pictures.
    int raw = -1;
    lan.onMachine(1, [&] { raw = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW); });
    ASSERT_GE(raw, 0);
    in_addr guestAddress{};
    inet_pton(AF_INET, lan.address(0).c_str(), &guestAddress);
    const auto forge = [&](uint16_t fromPort, uint16_t port, const std::vector<uint8_t>& payload) {
        test::sendForgedDatagram(raw, ntohl(guestAddress.s_addr), fromPort, LanNetwork::kThisPc, port, payload.data(),
                                 payload.size());
    };
    const Traffic before = traffic(0);
    std::atomic<bool> forging{true};
    std::atomic<int32_t> mostLow{0};  // the smaller picture's rate (link_rate.h): made for nobody, 0
    std::atomic<bool> forgedSubscribed{false};  // a forged port was ever in a subscriber table
    std::thread forger([&] {
        const auto subscription = net::makeVideoSubscription(true);
        const auto sound = net::tagOnlyMessage(net::kAudioSubscribeTag);
        for (uint32_t round = 0; forging.load(); ++round) {
            const auto port = static_cast<uint16_t>(test::kStrangerPortFirst + round % 100);
            forge(port, 28770, {subscription.begin(), subscription.end()});
            forge(port, 28767, {sound.begin(), sound.end()});
            for (uint32_t id = round * 20 % 4000; id < round * 20 % 4000 + 20; ++id) {
                forge(port, 28770, net::makeWholeFrameRepairRequest(id));
            }
            mostLow = std::max(mostLow.load(), host->media.lowBitrate.load());
            {
                MutexLock lock(host->media.clientsMutex);
                const auto forged = [](const auto& table) {
                    return std::any_of(table.begin(), table.end(), [](const auto& entry) {
                        const uint16_t port = entry.second.address.port;
                        return port >= test::kStrangerPortFirst && port < test::kStrangerPortFirst + 100;
                    });
                };
                if (forged(host->media.videoSubscribers) || forged(host->media.audioSubscribers))
                    forgedSubscribed = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const bool played = waitFor(0, [&](const Traffic& t) { return t.pictures.size() >= before.pictures.size() + 300; });
    forging = false;
    forger.join();
    ::close(raw);
    const Traffic after = traffic(0);
    std::printf("While forging: rate %d bit/s before, %d after, the smaller picture made at %d at most (0: never); "
                "%zu pictures over UDP, %lld bytes of TCP picture, %d repair requests of the guest's own\n",
                rateBefore, host->media.measuredBitrate.load(), mostLow.load(),
                after.pictures.size() - before.pictures.size(),
                static_cast<long long>(after.tcpPictureBytes - before.tcpPictureBytes),
                after.repairRequests - before.repairRequests);
    EXPECT_TRUE(played) << guest.log();
    // No forged subscription got in, so nothing forged was counted; and unless the guest itself
    // lost pictures on the way (a busy machine may make it), the rate stayed the user's.
    EXPECT_FALSE(forgedSubscribed.load());
    if (after.repairRequests == before.repairRequests) {
        EXPECT_EQ(mostLow.load(), 0);
        EXPECT_EQ(streamBitrate(), targetBitrate.load());
    }
    EXPECT_TRUE(after.udpInUse);
    // Its TCP picture stayed paused: at most the keyframe it may have started with.
    EXPECT_LT(after.tcpPictureBytes - before.tcpPictureBytes, 200000);
    guest.child().terminate();
    EXPECT_TRUE(guest.child().wait(std::chrono::seconds(60)));
}

// Found by forging a picture and a sound subscription every 20 ms from the address of a guest that
// was joining, each from a port not used before (2.3 KB/s): the guest's own subscription held its
// place in 1 of 30 looks and got 15 fragments a second against 701 without the forging; it tried
// UDP 4 times in 30 s, stayed on TCP and said the network was too slow; its sound never got a
// place; the other guest got 9.6 keyframes a second instead of 1.3, and the PC was told 733 times
// in 15 s that a viewer subscribed.
TEST_F(GuestsOnLanLinks, SubscriptionsForgedFromFreshPortsDoNotKeepAJoiningGuestOffUdp) {
    ASSERT_TRUE(openSession({.tone = true, .machines = {1}, .picturesOverUdp = 120}));
    LanGuest& other = guest(0);
    // The other guest's keyframes without the forging.
    const Traffic calm = traffic(1);
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor(1, [&](const Traffic& t) { return t.pictures.size() >= calm.pictures.size() + 300; }));
    const double calmSeconds = secondsSince(started);
    const size_t calmKeyframes = traffic(1).keyframes.size() - calm.keyframes.size();

    ForgingMachine forger(lan, 1, 0);
    ASSERT_TRUE(forger.ready());
    const size_t linesBefore = recorder.count("A viewer subscribed to video over UDP.");
    const auto subscription = net::makeVideoSubscription(false);
    const auto sound = net::tagOnlyMessage(net::kAudioSubscribeTag);
    test::Repeated forging(std::chrono::milliseconds(20), [&](int round) {
        const auto port = static_cast<uint16_t>(test::kStrangerPortFirst + round % test::kStrangerPortCount);
        forger.datagram(port, 28770, {subscription.begin(), subscription.end()});
        forger.datagram(port, 28767, {sound.begin(), sound.end()});
    });
    LanGuest guest(lan, 0, {});
    ASSERT_TRUE(approveUntilJoined(1)) << guest.printed();
    started = std::chrono::steady_clock::now();
    const Traffic duringOther = traffic(1);
    // Until the other guest has had 600 more pictures: what the joining guest got meanwhile over
    // UDP, beside it.
    EXPECT_TRUE(waitFor(1, [&](const Traffic& t) { return t.pictures.size() >= duringOther.pictures.size() + 600; }));
    const double seconds = secondsSince(started);
    const Traffic own = traffic(0), afterOther = traffic(1);
    const size_t lines = recorder.count("A viewer subscribed to video over UDP.") - linesBefore;
    const double keyframesPerSecond =
        static_cast<double>(afterOther.keyframes.size() - duringOther.keyframes.size()) / seconds;
    const double otherFragments = (afterOther.ownFragments - duringOther.ownFragments) / seconds;
    const double otherSound = (afterOther.ownSoundPackets - duringOther.ownSoundPackets) / seconds;
    std::printf("Joining beside subscriptions forged every 20 ms: %.0f fragments/s (the other guest %.0f) and %.0f sound "
                "packets/s (the other guest %.0f) to the guest's own ports in %.1f s, %zu falls back to TCP; the other "
                "guest got %.1f keyframes/s (%.1f without the forging); %zu lines \"A viewer subscribed to video over "
                "UDP.\"\n",
                own.ownFragments / seconds, otherFragments, own.ownSoundPackets / seconds, otherSound, seconds,
                occurrences(guest.log(), "UDP video stopped ("), keyframesPerSecond,
                static_cast<double>(calmKeyframes) / calmSeconds, lines);
    EXPECT_TRUE(own.udpInUse) << guest.log();
    // Its picture and sound came over UDP for most of the time (the join takes its part), as the
    // other guest's did meanwhile (a loaded machine sends both less).
    EXPECT_GE(own.ownFragments / seconds, otherFragments / 2) << guest.log();
    EXPECT_GE(own.ownSoundPackets / seconds, otherSound / 2) << guest.log();
    EXPECT_EQ(occurrences(guest.log(), "UDP video stopped ("), 0u) << guest.log();
    EXPECT_EQ(guest.printed().find("too slow"), std::string::npos) << guest.printed();
    // One line for the joining guest, one for the run of forged newcomers (before it spoke).
    EXPECT_LE(lines, 2u);
    // The joining guest's own keyframe, and a few it may ask for, as a join goes.
    EXPECT_LE(keyframesPerSecond, static_cast<double>(calmKeyframes) / calmSeconds + 1.0);
    for (LanGuest* g : {&guest, &other}) leaveAndExpectAClean(*g);
}

// What a paused TCP picture may still carry: a keyframe of the moving quadrants, no more.
constexpr int64_t kPausedTcpBytes = 30000;

// Found by forging, every 0.3 s, an ICMP "port unreachable" about the picture a playing guest got
// over UDP (from another machine's address, and from the guest's) and a leave (QNVX) from the
// guest's own port: each dropped its subscription within 50 ms (624 -> 177 fragments a second), and
// its TCP picture came again beside the UDP one.
TEST_F(GuestsOnLanLinks, ForgedUnreachablesAndLeavesDoNotDropAGuestsPicture) {
    ASSERT_TRUE(openSession({.tone = true, .picturesOverUdp = 120}));
    LanGuest& guest = this->guest(0);
    const auto fragmentsPerSecond = [&](Traffic& end) {
        const Traffic start = traffic(0);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(waitFor(0, [&](const Traffic& t) { return t.pictures.size() >= start.pictures.size() + 300; }));
        end = traffic(0);
        return (end.ownFragments - start.ownFragments) / secondsSince(started);
    };
    Traffic calm, forged;
    const double before = fragmentsPerSecond(calm);

    ForgingMachine forger(lan, 1, 0);
    ASSERT_TRUE(forger.ready());
    const auto leave = net::tagOnlyMessage(net::kVideoLeaveTag);
    double during = 0;
    {
        test::Repeated forging(std::chrono::milliseconds(300), [&](int) {
            const auto [picture, sound] = ownPorts(traffic(0));
            for (const uint32_t sender : {forger.own(), forger.victim()}) {
                forger.unreachable(sender, 28770, picture);
                forger.unreachable(sender, 28767, sound);
            }
            forger.datagram(picture, 28770, {leave.begin(), leave.end()});
        });
        during = fragmentsPerSecond(forged);
    }
    std::printf("Forged unreachables and leaves every 0.3 s: %.0f fragments/s to the guest's own port (%.0f before); "
                "%lld bytes of TCP picture meanwhile; %d sound packets to its own port\n",
                during, before, static_cast<long long>(forged.tcpPictureBytes - calm.tcpPictureBytes),
                forged.ownSoundPackets - calm.ownSoundPackets);
    EXPECT_GE(during, before * 0.7);
    EXPECT_LT(forged.tcpPictureBytes - calm.tcpPictureBytes, kPausedTcpBytes);
    EXPECT_EQ(occurrences(guest.log(), "UDP video stopped ("), 0u) << guest.log();
    EXPECT_EQ(occurrences(guest.log(), "Direct UDP audio stopped"), 0u) << guest.log();
    leaveAndExpectAClean(guest);
}

// Found by forging one repair request from a playing guest's port, naming a frame far ahead: the
// host took the guest's own subscription for a liar for good. Its repairs got 0 of 32 answers, its
// paused TCP picture came again (5.3 -> 10.3 Mbit/s over its link, still so 40 s later), and one
// subscription forged from another of its ports then took its place.
TEST_F(GuestsOnLanLinks, AForgedRepairRequestDoesNotMarkAGuestALiar) {
    // A little loss, so that the guest asks for pieces again.
    ASSERT_TRUE(openSession({.link = {.loss = 0.03}, .picturesOverUdp = 120}));
    LanGuest& guest = this->guest(0);
    // Its TCP picture is paused: nothing comes over it while 60 pictures come over UDP.
    int64_t tcpBytes = -1;
    size_t mark = 0;
    ASSERT_TRUE(waitFor(0, [&](const Traffic& t) {
        if (t.tcpPictureBytes != tcpBytes) {
            tcpBytes = t.tcpPictureBytes;
            mark = t.pictures.size();
        }
        return t.pictures.size() >= mark + 60;
    })) << guest.log();

    ForgingMachine forger(lan, 1, 0);
    ASSERT_TRUE(forger.ready());
    const Traffic before = traffic(0);
    const uint16_t port = ownPorts(before).first;
    forger.datagram(port, 28770, net::makeRepairRequest(*before.pictures.rbegin() + 100000, {0}));
    const bool played = waitFor(0, [&](const Traffic& t) { return t.pictures.size() >= before.pictures.size() + 600; });
    const Traffic after = traffic(0);

    // Then one subscription forged from another port of the guest's, watched until the guest has
    // subscribed twice more.
    const auto subscription = net::makeVideoSubscription(false);
    forger.datagram(test::kStrangerPortFirst, 28770, {subscription.begin(), subscription.end()});
    bool forgedIn = false, ownOut = false;
    const std::shared_ptr<Host> host = runningHostRecord();
    EXPECT_TRUE(test::eventually([&] {
        {
            MutexLock lock(host->media.clientsMutex);
            bool own = false;
            for (const auto& [key, subscriber] : host->media.videoSubscribers) {
                forgedIn = forgedIn || subscriber.address.port == test::kStrangerPortFirst;
                own = own || subscriber.address.port == port;
            }
            ownOut = ownOut || !own;
        }
        return traffic(0).subscriptions >= after.subscriptions + 2;
    }));
    std::printf("After one forged repair request: %lld bytes of TCP picture, %d repair requests answered by %d "
                "fragments, %d fragments to the guest's own port; then a forged subscription %s and the guest's own "
                "%s\n",
                static_cast<long long>(after.tcpPictureBytes - before.tcpPictureBytes),
                after.repairRequests - before.repairRequests, after.ownRepairs - before.ownRepairs,
                after.ownFragments - before.ownFragments, forgedIn ? "got in" : "was turned away",
                ownOut ? "lost its place" : "kept its place");
    EXPECT_TRUE(played) << guest.log();
    EXPECT_LT(after.tcpPictureBytes - before.tcpPictureBytes, kPausedTcpBytes);
    EXPECT_GT(after.ownRepairs, before.ownRepairs);
    EXPECT_FALSE(forgedIn);
    EXPECT_FALSE(ownOut);
    EXPECT_EQ(occurrences(guest.log(), "UDP video stopped ("), 0u) << guest.log();
    leaveAndExpectAClean(guest);
}

// Found at 10 % loss: the guest judged the UDP path by the answers to its subscriptions only, and a
// few of them lost in a row (about twice a minute) sent it to TCP while the pictures still came.
// Here every answer is lost once the guest takes its picture over UDP, and a tenth of the rest.
TEST_F(GuestsOnLanLinks, LostAnswersDoNotEndAPathThePicturesStillArriveBy) {
    // Shared with the relay's thread, which asks the conditions for as long as they stand: past
    // this test's end, until the network goes.
    struct Seen {
        std::atomic<bool> udpInUse{false};
        std::atomic<int> answersLost{0};
    };
    const auto seen = std::make_shared<Seen>();
    const auto loseAnswers = [seen](const uint8_t* packet, size_t size, bool toMachine) {
        const std::optional<Transport> t = transportOf(packet, size);
        if (!t || t->protocol != IPPROTO_UDP) return false;
        if (!toMachine && t->to == 28770 && t->size >= 5 &&
            net::datagramTag(t->payload, t->size) == net::kVideoSubscribeTag) {
            seen->udpInUse = (t->payload[4] & 1) != 0;
        }
        const bool answer =
            toMachine && t->from == 28770 && net::datagramTag(t->payload, t->size) == net::kVideoSubscribedTag;
        if (answer && seen->udpInUse) ++seen->answersLost;
        return answer && seen->udpInUse.load();
    };
    ASSERT_TRUE(openSession({.link = {.loss = 0.1, .drop = loseAnswers}}));
    LanGuest& guest = this->guest(0);
    // Three answers lost in a row ended the path before; six go, a subscription a second.
    ASSERT_TRUE(test::eventually([&] { return seen->answersLost >= 6; }, std::chrono::seconds(120)))
        << guest.printed();
    EXPECT_TRUE(seen->udpInUse) << guest.log();  // it still takes its picture over UDP
    guest.child().terminate();
    const std::optional<int> exitCode = guest.child().wait(std::chrono::seconds(60));
    ASSERT_TRUE(exitCode) << guest.printed();
    EXPECT_EQ(*exitCode, 0) << guest.printed();
    const std::string log = guest.log();
    EXPECT_NE(log.find("Video over direct UDP"), std::string::npos) << log << guest.printed();
    EXPECT_EQ(log.find("UDP video stopped ("), std::string::npos) << log;
}

// Found on a 4 Mbit/s link the picture filled: the guest played its pictures and left, and the host
// never heard it leave and kept its seat and controller, because the guest gave its stream stop
// 500 ms while the connection and the answer took longer. Here each takes 600 ms: 300 ms each way.
TEST_F(GuestsOnLanLinks, ALeaveOverALongRoundTripIsHeardByTheHost) {
    ASSERT_TRUE(openSession({.link = {.delayMs = 300}, .picturesOverUdp = 30}));
    LanGuest& guest = this->guest(0);
    const size_t left = recorder.count("A player left.");
    leaveAndExpectAClean(guest);
    EXPECT_NE(guest.printed().find("Disconnected.\n"), std::string::npos) << guest.printed();
    EXPECT_TRUE(recorder.waitFor("A player left.", left + 1)) << guest.log();
    EXPECT_EQ(guest.log().find("Stream stop"), std::string::npos) << guest.log();
}

// Found on a 4 Mbit/s link: the picture froze (about one a second), the sound had hundreds of holes
// a minute and nothing said why, because the local path kept the user's 8 Mbit/s. Now the host
// sends that guest a smaller picture at a rate its link carries, and a link too slow even for the
// smaller picture's lowest rate says so.
TEST_F(GuestsOnLanLinks, ASlowLinkGetsALowerRateAndATooSlowOneSaysSo) {
    // The encoder spends its rate per picture as if 60 came a second; a busy test machine grabs
    // fewer, so the rate is set high enough that the picture alone fills the link.
    setStreamLimits(1080, 16);
    BusyScreen busy;
    struct Case {
        int64_t bitsPerSecond;
        bool playsOn;  // the guest gets its 300 pictures
        bool tooSlow;  // it says the link is too slow
    };
    for (const Case c : {Case{4000000, true, false}, Case{300000, false, true}}) {
        lan.setConditions(0, {.bitsPerSecond = c.bitsPerSecond});
        const size_t left = recorder.count("A player left.");
        LanGuest guest(lan, 0, {"--frames", "300"});
        ASSERT_TRUE(approveUntilJoined(1)) << guest.printed();
        if (c.playsOn) {
            const std::optional<int> exitCode = guest.child().wait(std::chrono::seconds(200));
            ASSERT_TRUE(exitCode) << c.bitsPerSecond << guest.printed() << guest.log();
            EXPECT_EQ(*exitCode, 0) << guest.printed();
            EXPECT_TRUE(newestAre(0, kWidth / 2, 30)) << c.bitsPerSecond;  // the smaller picture
            EXPECT_EQ(streamBitrate(), targetBitrate.load());
            // The next guest comes from this machine over a slower link: that link is set only once
            // the host has heard this one leave, or the picture it still sent this one would fill
            // the link and keep the next guest from connecting.
            EXPECT_TRUE(recorder.waitFor("A player left.", left + 1)) << guest.printed() << guest.log();
        }
        if (c.tooSlow) {
            // The sound does not fit either: the text may say so too.
            EXPECT_TRUE(
                test::eventually([&] { return saidThePictureFreezes(guest.printed()); }, std::chrono::seconds(60)))
                << guest.printed() << guest.log();
            guest.child().terminate();
            EXPECT_TRUE(guest.child().wait(std::chrono::seconds(60)));
        }
    }
}

// Found at 10 % loss with 200 ms each way: 5 to 7 pictures a second, because a missing fragment was
// given up after 120 ms, before the answer to its request could arrive. Now the repair waits as
// long as the measured round trip needs, and the picture flows.
TEST_F(GuestsOnLanLinks, RepairOnALossyLinkWithALongRoundTripKeepsThePicture) {
    ASSERT_TRUE(openSession({.link = {.loss = 0.1, .delayMs = 200}, .options = {"--frames", "300"}}));
    LanGuest& guest = this->guest(0);
    const std::optional<int> exitCode = guest.child().wait(std::chrono::seconds(200));
    ASSERT_TRUE(exitCode) << guest.printed() << guest.log();
    EXPECT_EQ(*exitCode, 0) << guest.printed() << guest.log();
    const std::map<std::string, int> figures = lastStatistics(guest.log());
    ASSERT_EQ(figures.size(), 3u) << guest.log();
    // A lost piece is repaired within its window instead of the picture falling back to a keyframe:
    // with the window of a LAN's round trip this link gave about 20 fallbacks in 300 pictures and
    // more pictures skipped than whole; now a run has none or a few, each skipping about a second.
    EXPECT_LE(figures.at("keyframe fallbacks"), 5) << guest.log();
    EXPECT_GE(figures.at("frames"), figures.at("skipped")) << guest.log();
}

// Found with one guest on a link that lost a tenth of everything at random: the shared rate fell
// to its floor within 3 s and stayed there, so the guest on a clean link got 1.5 Mbit/s too. Loss
// that does not fall with the rate is no congestion: it is repaired, and no guest's picture is cut
// for it, the clean guest's least of all.
class RandomLoss : public GuestsOnLanLinks {
protected:
    void run(LanNetwork::Conditions conditions) {
        ASSERT_TRUE(openSession({.screen = Session::Screen::busy, .megabitsPerSecond = 8, .tone = true, .link = conditions,
                          .machines = {0, 1}, .picturesOverUdp = 120, .soundPacketsOverUdp = 100}));
        LanGuest &lossy = guest(0), &clean = guest(1);
        // Its sound, like its picture, comes over UDP: while the host sends the clean guest 10 s
        // of sound (or more, where measuring the pictures below takes longer), it sends the lossy
        // one as much that way. Counted from here, while the pictures are measured.
        const Traffic before[2] = {traffic(0), traffic(1)};
        const Measured full = measure(1, 300);
        std::printf("clean guest beside a lossy one: %.2f Mbit/s (the full picture is sent at %.2f)\n",
                    full.bitsPerSecond / 1e6, full.sent / 1e6);
        // The full picture is encoded at the user's rate (it was cut to 1.5 of 8 Mbit/s), and the
        // clean guest gets it all, but for moments of its own: a test machine too busy to hand
        // over its pictures in time makes it ask for some again.
        EXPECT_EQ(streamBitrate(), targetBitrate.load());
        EXPECT_GE(shareOf(full, kWidth), 0.75);
        EXPECT_GE(full.bitsPerSecond, full.sent * 7 / 10);
        // The lossy guest is not held on a lower picture either: its loss is repaired.
        EXPECT_TRUE(test::eventually([&] { return newestAre(0, kWidth, 120); }, std::chrono::seconds(30)))
            << lossy.log();
        ASSERT_TRUE(waitFor(1, [&](const Traffic& t) { return t.soundOffered >= before[1].soundOffered + 1000; }));
        const Traffic after[2] = {traffic(0), traffic(1)};
        const int soundOverUdp = after[0].soundOffered - before[0].soundOffered;
        const int cleanSound = after[1].soundOffered - before[1].soundOffered;
        std::printf("the lossy guest was sent %d packets of sound over UDP, the clean one %d\n", soundOverUdp,
                    cleanSound);
        EXPECT_GE(soundOverUdp * 10, cleanSound * 9) << lossy.log();
        // A tenth lost at random is no link too slow for the stream or its sound: the player is
        // never told so.
        EXPECT_EQ(lossy.printed().find("too slow"), std::string::npos) << lossy.printed() << lossy.log();
        for (LanGuest* guest : {&lossy, &clean}) {
            guest->child().terminate();
            ASSERT_TRUE(guest->child().wait(std::chrono::seconds(60))) << guest->printed();
        }
    }
};

TEST_F(RandomLoss, ATenthLostLowersNobodysPicture) {
    run({.loss = 0.1});
}

TEST_F(RandomLoss, ATenthLostWithALongRoundTripLowersNobodysPicture) {
    run({.loss = 0.1, .delayMs = 200});
}

// Found on a link losing a tenth at random with 200 ms each way, beside a busy thread per core:
// the guest put no picture together for 3 s while its pictures still arrived (a lost piece takes a
// round trip to come again, and its repair is lost now and then too), was moved to the smaller
// picture for it, and spent 46 s of its first minute there. Here every repair is lost for 4 s: the
// guest stalls with little more of its pictures lost than before. The stall moves it nowhere; what
// it lost meanwhile may, for as long as it takes to see that the loss does not fall with the rate
// (a window of a second on the smaller picture, and its keyframes).
TEST_F(RandomLoss, AStallOfALossyLongLinkLowersNoPicture) {
    // Shared with the relay's thread, which asks it for as long as the conditions stand.
    const auto losingRepairs = std::make_shared<std::atomic<bool>>(false);
    const auto loseRepairs = [losingRepairs](const uint8_t* packet, size_t size, bool toMachine) {
        if (!toMachine || !*losingRepairs) return false;
        const std::optional<Transport> t = transportOf(packet, size);
        if (!t || t->protocol != IPPROTO_UDP || t->from != 28770) return false;
        const std::optional<net::VideoFragmentView> fragment = net::readVideoFragment(t->payload, t->size);
        return fragment && fragment->repair();
    };
    ASSERT_TRUE(openSession({.screen = Session::Screen::busy, .megabitsPerSecond = 8, .tone = true,
                             .link = {.loss = 0.1, .delayMs = 200, .drop = loseRepairs}, .picturesOverUdp = 120}));
    LanGuest& guest = this->guest(0);
    // Its loss learnt as noise, the guest is on the full picture.
    ASSERT_TRUE(test::eventually([&] { return newestAre(0, kWidth, 300); }, std::chrono::seconds(60))) << guest.log();
    const uint32_t before = traffic(0).picturesOffered.rbegin()->first;
    *losingRepairs = true;
    // 4 s: twice the stall a round trip of 400 ms allows.
    const size_t pictures = traffic(0).pictures.size();
    ASSERT_TRUE(waitFor(0, [&](const Traffic& t) { return t.pictures.size() >= pictures + 240; })) << guest.log();
    *losingRepairs = false;
    const size_t after = traffic(0).pictures.size();
    ASSERT_TRUE(waitFor(0, [&](const Traffic& t) { return t.pictures.size() >= after + 600; })) << guest.log();
    const Traffic t = traffic(0);
    int smaller = 0;
    for (auto it = t.picturesOffered.upper_bound(before); it != t.picturesOffered.end(); ++it) {
        smaller += it->second.width == kWidth / 2;
    }
    std::printf("smaller pictures sent it in the 14 s from its repairs' loss: %d\n", smaller);
    EXPECT_LE(smaller, 90) << guest.log();
    EXPECT_EQ(t.picturesOffered.rbegin()->second.width, kWidth) << guest.log();
}

// Found with a tenth of a guest's datagrams lost at random: now and then the host sent it no sound
// for a quarter of a second or for 2 s, while the guest still took its sound over UDP. Its
// subscriptions went every 2 s and the host keeps a listener for 6 s after the last: two lost in a
// row, and the third came too late. Here three in a row are lost, and the host sends it as much
// sound as a clean guest meanwhile.
TEST_F(GuestsOnLanLinks, LostSoundSubscriptionsDoNotStopTheSound) {
    // Shared with the relay's thread, which asks the conditions for as long as they stand: past
    // this test's end, until the network goes.
    const auto toLose = std::make_shared<std::atomic<int>>(0);
    const auto loseSubscriptions = [toLose](const uint8_t* packet, size_t size, bool toMachine) {
        const std::optional<Transport> t = transportOf(packet, size);
        if (toMachine || !t || t->protocol != IPPROTO_UDP || t->to != 28767 ||
            net::datagramTag(t->payload, t->size) != net::kAudioSubscribeTag) {
            return false;
        }
        int left = toLose->load();
        while (left > 0 && !toLose->compare_exchange_weak(left, left - 1)) {
        }
        return left > 0;
    };
    ASSERT_TRUE(openSession({.tone = true, .link = {.drop = loseSubscriptions}, .machines = {0, 1},
                             .soundPacketsOverUdp = 100}));
    const Traffic before[2] = {traffic(0), traffic(1)};
    *toLose = 3;
    // 10 s of sound to the clean guest: the three lost and the time the host would hold on without
    // them.
    ASSERT_TRUE(waitFor(1, [&](const Traffic& t) { return t.soundOffered >= before[1].soundOffered + 1000; }));
    ASSERT_EQ(toLose->load(), 0) << guest(0).log();
    const int clean = traffic(1).soundOffered - before[1].soundOffered;
    const int lossy = traffic(0).soundOffered - before[0].soundOffered;
    std::printf("with three subscriptions lost, the host sent %d packets of sound where it sent a clean guest %d\n",
                lossy, clean);
    EXPECT_GE(lossy, clean - 10) << guest(0).log();
}

// Found with a guest joining on a 4 Mbit/s link beside a clean one while the picture went at
// 8 Mbit/s: the keyframe it joined with lost its tail in the link's queue, the guest fell back to
// TCP, and the rate of every guest was cut for it. Here the link carries a quarter of the picture. Now the keyframe is paced so it arrives whole; the slow guest gets a smaller
// picture at a rate its link carries while the clean guest keeps the full one; once the link
// clears the slow guest is back on the full picture within seconds; and once it has gone, the
// smaller picture is no longer made and a guest who joins gets the full picture from the start.
TEST_F(GuestsOnLanLinks, ASlowLinkGetsAPictureItCarriesWithoutLoweringTheOthers) {
    ASSERT_TRUE(openSession({.screen = Session::Screen::busy, .megabitsPerSecond = 8, .link = {.bitsPerSecond = 2000000},
                      .machines = {0, 1}}));
    LanGuest &slow = guest(0), &clean = guest(1);
    ASSERT_TRUE(waitFor(1, [](const Traffic& t) { return t.udpInUse && t.pictures.size() > 60; })) << clean.log();
    // The slow guest takes its picture over UDP, the smaller one, steadily.
    ASSERT_TRUE(test::eventually([&] { return traffic(0).udpInUse && newestAre(0, kWidth / 2, 120); },
                                 std::chrono::seconds(40)))
        << slow.log() << slow.printed();
    const Measured lower = measure(0, 120);
    const Measured full = measure(1, 300);
    std::printf("slow guest (2 Mbit/s link): %.2f Mbit/s of a %dx%d picture; clean guest: %.2f Mbit/s (sent %.2f)\n",
                lower.bitsPerSecond / 1e6, kWidth / 2, kHeight / 2, full.bitsPerSecond / 1e6, full.sent / 1e6);
    EXPECT_EQ(streamBitrate(), targetBitrate.load());
    EXPECT_GE(shareOf(full, kWidth), 0.75);
    EXPECT_GE(full.bitsPerSecond, full.sent * 7 / 10);
    EXPECT_LT(lower.bitsPerSecond, 2000000);
    // The first try may lose its keyframe while the link is judged (a link a quarter of the
    // picture's rate carries it twice meanwhile, over TCP and UDP); the next one, paced at the
    // smaller picture's rate, arrives whole and the picture stays on UDP.
    EXPECT_LE(occurrences(slow.log(), "UDP video stopped ("), 1u) << slow.log();
    // The smaller picture's encoder has threads of its own name beside the full one's.
    const std::string fullThreads = std::string(kFullPictureEncoderThreads) + "-";
    const std::string lowerThreads = std::string(kLowerPictureEncoderThreads) + "-";
    const size_t fullHelpers = test::threadsNamed(fullThreads);
    EXPECT_GT(test::threadsNamed(lowerThreads), 0u);

    // The cause goes: the slow guest is back on the full picture.
    lan.setConditions(0, {});
    const auto cleared = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::eventually([&] { return newestAre(0, kWidth, 60); }, std::chrono::seconds(45))) << slow.log();
    std::printf("back on the full picture %.1f s after the link cleared\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - cleared).count());

    // It leaves: nobody gets the smaller picture, which is no longer made; the next guest gets
    // the full picture from its first.
    lan.setConditions(0, {.bitsPerSecond = 2000000});
    EXPECT_TRUE(test::eventually([&] { return newestAre(0, kWidth / 2, 30); }, std::chrono::seconds(40)))
        << slow.log();
    slow.child().terminate();
    ASSERT_TRUE(slow.child().wait(std::chrono::seconds(60))) << slow.printed();
    EXPECT_TRUE(
        test::eventually([] { return runningHostRecord()->media.lowBitrate.load() == 0; }, std::chrono::seconds(20)));
    // Its threads went with it; none of them bore the full picture's name.
    EXPECT_TRUE(test::eventually([&] { return test::threadsNamed(lowerThreads) == 0; }));
    EXPECT_EQ(test::threadsNamed(fullThreads), fullHelpers);
    lan.setConditions(0, {});
    const size_t before = traffic(0).widths.size();
    LanGuest next(lan, 0, {"--frames", "60"});
    ASSERT_TRUE(approveUntilJoined(1)) << next.printed();
    ASSERT_TRUE(next.child().wait(std::chrono::seconds(60))) << next.printed();
    const Traffic seen = traffic(0);
    std::set<uint16_t> widths;
    for (auto it = std::next(seen.widths.begin(), static_cast<long>(before)); it != seen.widths.end(); ++it) {
        widths.insert(it->second);
    }
    EXPECT_EQ(widths, std::set<uint16_t>{kWidth});
    clean.child().terminate();
    ASSERT_TRUE(clean.child().wait(std::chrono::seconds(60))) << clean.printed();
}

// Found joining on a 4 Mbit/s link (a 100 ms queue) while the host sent near 8 Mbit/s: the picture
// went to TCP within seconds, and when the link was cleared no picture came over UDP again and the
// status kept saying the network was too slow. Now a guest on TCP tries UDP again, and once the
// link carries it the picture is back on UDP and the status says it plays.
TEST_F(GuestsOnLanLinks, AGuestThatJoinedOnASlowLinkIsBackOnUdpOnceTheLinkCarriesIt) {
    // As in the slow link's test above: a rate high enough that the picture alone fills the link
    // on a busy test machine too.
    ASSERT_TRUE(openSession({.screen = Session::Screen::busy, .megabitsPerSecond = 16,
                      .link = {.bitsPerSecond = 4000000, .queueMs = 100}}));
    LanGuest& guest = this->guest(0);
    // The slow link sends the picture to TCP, or (should the host get it through) says it is too
    // slow, or the host gives it the smaller picture over UDP, which the link carries.
    const auto wentToTcp = [&] { return guest.log().find("UDP video stopped (") != std::string::npos; };
    const auto toldTooSlow = [&] { return saidThePictureFreezes(guest.printed()); };
    const auto smallerOverUdp = [&] { return traffic(0).udpInUse && newestAre(0, kWidth / 2, 60); };
    ASSERT_TRUE(test::eventually([&] { return wentToTcp() || toldTooSlow() || smallerOverUdp(); },
                                 std::chrono::seconds(60)))
        << guest.printed() << guest.log();
    std::printf("on the slow link: %s\n", wentToTcp()     ? "the picture went to TCP"
                                          : toldTooSlow() ? "the picture stayed on UDP, too slow"
                                                          : "the smaller picture over UDP");

    const size_t before = traffic(0).pictures.size();
    lan.setConditions(0, {});
    const auto cleared = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFor(0, [&](const Traffic& t) { return t.udpInUse && t.pictures.size() >= before + 120; }))
        << guest.printed() << guest.log();
    std::printf("back on UDP %.1f s after the link was cleared\n", secondsSince(cleared));
    EXPECT_TRUE(waitUntilItSaysItPlays(guest)) << guest.printed();
    leaveAndExpectAClean(guest);
}

// Found at 10 % loss: in one join of three the first second's losses sent the picture to TCP for the
// rest of the session, where it froze 20 times in 40 s. A join at 10 % loss ends with the picture
// over UDP; so does one whose first seconds lose every picture datagram, until that sent it to TCP.
TEST_F(GuestsOnLanLinks, LossAtTheJoinDoesNotSendThePictureToTcpForGood) {
    MovingScreen moving;
    ASSERT_TRUE(moving.drawn());
    // Shared with the relay's thread, which asks it for as long as the conditions stand.
    const auto losingAll = std::make_shared<std::atomic<bool>>(false);
    for (const bool lostStart : {false, true}) {
        *losingAll = lostStart;
        lan.setConditions(0, {.loss = 0.1, .drop = [losingAll](const uint8_t* packet, size_t size, bool) {
                                  const std::optional<Transport> t = transportOf(packet, size);
                                  return *losingAll && t && t->protocol == IPPROTO_UDP &&
                                         (t->from == 28770 || t->to == 28770);
                              }});
        LanGuest guest(lan, 0, {});
        ASSERT_TRUE(approveUntilJoined(1)) << guest.printed();
        if (lostStart) {
            ASSERT_TRUE(test::eventually([&] { return guest.log().find("UDP video stopped (") != std::string::npos; }))
                << guest.log();
            *losingAll = false;
        }
        const size_t before = traffic(0).pictures.size();
        EXPECT_TRUE(waitFor(0, [&](const Traffic& t) { return t.udpInUse && t.pictures.size() >= before + 300; }))
            << lostStart << ": " << guest.log();
        guest.child().terminate();
        const std::optional<int> exitCode = guest.child().wait(std::chrono::seconds(60));
        ASSERT_TRUE(exitCode) << guest.printed();
        const std::string log = guest.log();
        std::printf("%s: %zu falls back to TCP\n", lostStart ? "the start lost" : "10 % loss",
                    occurrences(log, "UDP video stopped ("));
        // The last word on the path is UDP's.
        const size_t fellBack = log.rfind("UDP video stopped (");
        EXPECT_TRUE(fellBack == std::string::npos || log.rfind("Video over direct UDP") > fellBack) << log;
    }
}

// Found by cutting a guest's link: its picture froze for 5 s before anything was said, and once the
// link was back its sound stayed on TCP for the rest of the session. Now the status says the
// connection dropped while nothing comes, and the sound returns to UDP like the picture.
TEST_F(GuestsOnLanLinks, AfterACutTheStatusSaysSoAndTheSoundReturnsToUdp) {
    ASSERT_TRUE(openSession({.tone = true, .soundPacketsOverUdp = 100}));
    LanGuest& guest = this->guest(0);
    const unsigned seat = seatOf(guest.printed());

    lan.setConditions(0, {.cut = true});
    const auto cut = std::chrono::steady_clock::now();
    EXPECT_TRUE(test::eventually([&] { return lastLine(guest.printed()) == guest::droppedLinkText(seat); }))
        << guest.printed();
    std::printf("the status said the connection dropped %.1f s after the cut\n", secondsSince(cut));
    // The sound goes to TCP.
    ASSERT_TRUE(test::eventually([&] { return guest.log().find("using TCP audio") != std::string::npos; },
                                 std::chrono::seconds(30)))
        << guest.log();

    const Traffic back = traffic(0);
    lan.setConditions(0, {});
    const auto cleared = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFor(0, [&](const Traffic& t) {
        return t.soundPackets > back.soundPackets + 300 && t.tcpSoundEnds > back.tcpSoundEnds;
    })) << guest.log();
    std::printf("the sound was back on UDP %.1f s after the link\n", secondsSince(cleared));
    EXPECT_TRUE(waitUntilItSaysItPlays(guest)) << guest.printed();
    leaveAndExpectAClean(guest);
}

// Found on a 1 Mbit/s link, less than the sound alone (1.6 Mbit/s): the sound broke up and nothing
// said why. Now a link that brings too little of the sound for a few seconds says so, and the text
// goes once the link carries the sound again.
TEST_F(GuestsOnLanLinks, ALinkTooSlowForTheSoundSaysSoUntilItCarriesIt) {
    ASSERT_TRUE(openSession({.tone = true, .soundPacketsOverUdp = 100}));
    LanGuest& guest = this->guest(0);
    const unsigned seat = seatOf(guest.printed());

    lan.setConditions(0, {.bitsPerSecond = 1000000});
    const auto slowed = std::chrono::steady_clock::now();
    EXPECT_TRUE(test::eventually(
        [&] {
            const std::string last = lastLine(guest.printed());
            return last == guest::slowSoundLinkText(seat) || last == guest::slowStreamAndSoundText(seat);
        },
        std::chrono::seconds(60)))
        << guest.printed() << guest.log();
    std::printf("the status said the sound breaks up %.1f s after the link fell to 1 Mbit/s: \"%s\"\n",
                secondsSince(slowed), lastLine(guest.printed()).c_str());

    lan.setConditions(0, {});
    const auto cleared = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitUntilItSaysItPlays(guest)) << guest.printed();
    std::printf("and said it plays again %.1f s after the link was clear\n", secondsSince(cleared));
    leaveAndExpectAClean(guest);
}

// The host's screen the size of a player's desktop: its keyframes are large, and a paced one takes
// most of a second to reach a new guest.
class GuestsOnLanLinksAtFullHd : public GuestsOnLanLinks {
protected:
    static constexpr int kFullWidth = 1920, kFullHeight = 1080;
    GuestsOnLanLinksAtFullHd() : GuestsOnLanLinks(kFullWidth, kFullHeight) {}
};

// Found joining on clean links: a new guest asked for keyframes while the paced keyframe it joined
// with arrived, and two asks in one window were taken for a stalled link, so every second join got
// the smaller picture for 4-11 s. A guest's own start-up asks are no stall: twenty joins, two at a
// time, each play the full picture from their first. Each plays 150 pictures, about 2.5 s: the
// asks come while its first keyframe arrives, and a move they caused would show within that.
TEST_F(GuestsOnLanLinksAtFullHd, CleanJoinsPlayTheFullPictureFromTheFirst) {
    setStreamLimits(1080, 8);
    BusyScreen busy(kFullWidth, kFullHeight);
    int joins = 0;
    std::string onSmaller;
    int smallerJoins = 0;
    size_t asks = 0;  // keyframes the guests asked for
    for (int round = 0; round < 10; ++round) {
        const size_t before[2] = {traffic(0).widths.size(), traffic(1).widths.size()};
        const size_t asksBefore[2] = {traffic(0).keyframeAsks.size(), traffic(1).keyframeAsks.size()};
        LanGuest first(lan, 0, {"--frames", "150"}), second(lan, 1, {"--frames", "150"});
        ASSERT_TRUE(approveUntilJoined(2)) << first.printed() << second.printed();
        for (int machine : {0, 1}) {
            LanGuest& guest = machine == 0 ? first : second;
            const std::optional<int> exitCode = guest.child().wait(std::chrono::seconds(60));
            ASSERT_TRUE(exitCode) << guest.printed() << guest.log();
            EXPECT_EQ(*exitCode, 0) << guest.printed();
            ++joins;
            const Traffic seen = traffic(machine);
            int smaller = 0, pictures = 0;
            for (auto it = std::next(seen.widths.begin(), static_cast<long>(before[machine])); it != seen.widths.end();
                 ++it, ++pictures) {
                smaller += it->second != kFullWidth;
            }
            asks += seen.keyframeAsks.size() - asksBefore[machine];
            if (smaller > 0) {
                ++smallerJoins;
                onSmaller += "join " + std::to_string(joins) + ": " + std::to_string(smaller) + " of " +
                             std::to_string(pictures) + " pictures smaller\n";
            }
        }
    }
    std::printf("%d of %d clean joins got the smaller picture; the guests asked for %zu keyframes\n%s", smallerJoins,
                joins, asks, onSmaller.c_str());
    EXPECT_EQ(smallerJoins, 0) << onSmaller;
}

// Settled on a 2 Mbit/s link: the guest has taken a smaller picture over UDP for 5 s (its link
// learnt), and its sound over UDP too.
bool settledOnTheSmallerPicture(const Traffic& t) {
    return t.udpInUse && t.soundArrived > 200 && t.widths.size() > 300 &&
           std::all_of(std::prev(t.widths.end(), 300), t.widths.end(),
                       [](const auto& entry) { return entry.second < kWidth; });
}

// The sound sent to a guest at the times `counted` takes, split by whether the host was filling its
// link with copies then, or had been within 200 ms (what the link's queue then held): a window
// filled up to see whether the link carries more costs some of the sound sent meanwhile.
struct SoundByFills {
    int inFill = 0, lostInFill = 0, outside = 0, lostOutside = 0;
    size_t fills = 0;
};

SoundByFills soundByFills(const Traffic& t, const std::function<bool(int64_t)>& counted) {
    std::vector<std::pair<int64_t, int64_t>> fills;  // from, to
    for (const int64_t at : t.fillCopies) {
        if (!fills.empty() && at <= fills.back().second + 200) {
            fills.back().second = at;
        } else {
            fills.emplace_back(at, at);
        }
    }
    SoundByFills split;
    split.fills = fills.size();
    for (const auto& [at, arrived] : t.soundSent) {
        if (!counted(at)) continue;
        const bool filling = std::any_of(fills.begin(), fills.end(), [at = at](const auto& fill) {
            return at >= fill.first && at <= fill.second + 200;
        });
        ++(filling ? split.inFill : split.outside);
        (filling ? split.lostInFill : split.lostOutside) += !arrived;
    }
    return split;
}

// What reached two guests while the host sent the clean one `soundPackets` more packets of sound
// (its sound is the test's clock: the host sends it whatever the links do).
struct SoundAndPictures {
    double soundLost[2] = {0, 0};  // share of the sound sent over UDP that did not cross
    int soundSent[2] = {0, 0};
    ShownPictures::Span shown[2];
};

// Found on a 2 Mbit/s link beside a clean one: the host gave the slow guest the smaller picture at
// 0.5-1.0 Mbit/s beside its sound (1.6 Mbit/s), so its link ran full for the whole session: 36 % of
// its sound lost on the way (the clean guest's 0.5 %) and 19-40 pictures a second shown. The sound
// is in the slow guest's budget now: the smaller picture goes down to fit beside it.
TEST_F(GuestsOnLanLinks, ASlowGuestsSoundIsInItsBudget) {
    ASSERT_TRUE(openSession({.screen = Session::Screen::busy, .megabitsPerSecond = 8, .tone = true,
                      .link = {.bitsPerSecond = 2000000}, .machines = {0, 1}}));
    LanGuest &slow = guest(0), &clean = guest(1);
    ASSERT_TRUE(waitFor(0, settledOnTheSmallerPicture)) << slow.log();
    const Traffic start[2] = {traffic(0), traffic(1)};
    const int64_t from = steadyMs();
    // 20 s of the host's sound.
    ASSERT_TRUE(waitFor(1, [&](const Traffic& t) { return t.soundOffered >= start[1].soundOffered + 2000; }));
    const int64_t to = steadyMs();
    SoundAndPictures span;
    for (int machine : {0, 1}) {
        const Traffic end = traffic(machine);
        span.soundSent[machine] = end.soundOffered - start[machine].soundOffered;
        const int arrived = end.soundArrived - start[machine].soundArrived;
        span.soundLost[machine] =
            span.soundSent[machine] > 0 ? 1 - static_cast<double>(arrived) / span.soundSent[machine] : 1;
        span.shown[machine] = end.shown.between(from, to);
    }
    const SoundByFills slowSound = soundByFills(traffic(0), [&](int64_t at) { return at >= from && at <= to; });
    std::printf("2 Mbit/s guest: %.1f %% of its sound lost, %.1f pictures a second shown (longest freeze %lld ms); "
                "clean guest: %.1f %% lost, %.1f pictures a second; of its sound while its link was filled %d of %d "
                "lost (%zu fills), outside them %d of %d\n",
                span.soundLost[0] * 100, span.shown[0].perSecond, static_cast<long long>(span.shown[0].longestFreezeMs),
                span.soundLost[1] * 100, span.shown[1].perSecond, slowSound.lostInFill, slowSound.inFill, slowSound.fills,
                slowSound.lostOutside, slowSound.outside);
    // Its sound stays on UDP, and arrives whole while its link carries the picture and the sound
    // alone: it loses no more of it than the clean guest beside it loses of its own (what a busy
    // machine may cost both), with room for noise (none lost in 6 runs at three busy threads per
    // core; the fault lost 36 % all along). The link is filled up now and then, for a window, to
    // see whether it carries more, and such a window costs some of the sound sent meanwhile (2-14 %;
    // 0.4-7.8 % of the whole span, whose figure against its goal the weak-links benchmark
    // measures): no more than a little of the whole. Its picture comes as often as the clean
    // guest's.
    EXPECT_GE(span.soundSent[0], span.soundSent[1] * 9 / 10);
    EXPECT_LE(static_cast<double>(slowSound.lostOutside) / std::max(slowSound.outside, 1), span.soundLost[1] + 0.03);
    EXPECT_LE(span.soundLost[0], span.soundLost[1] + 0.15);
    EXPECT_GE(span.shown[0].perSecond, span.shown[1].perSecond * 0.9);
    for (LanGuest* guest : {&slow, &clean}) leaveAndExpectAClean(*guest);
}

// Found on a busy machine: the sound server, held up, handed the host what it kept at once, and the
// host sent all of it at once to every guest. A clean link took it; a 2 Mbit/s link, whose sound is
// four fifths of it, overflowed its queue and went on losing the newer sound behind it while the
// queue drained (102 of 1640 packets outside its link's fills, the clean guest beside it none;
// holding the sound server five times for 300 ms here lost 67 of 1443). The slow link gets only
// the newest of such a pile now, and the sound after each stall reaches it as the clean guest's
// reaches that one.
TEST_F(GuestsOnLanLinks, ASoundServerHeldUpFloodsNoSlowLink) {
    ASSERT_TRUE(openSession({.screen = Session::Screen::busy, .megabitsPerSecond = 8, .tone = true,
                      .link = {.bitsPerSecond = 2000000}, .machines = {0, 1}}));
    LanGuest &slow = guest(0), &clean = guest(1);
    ASSERT_TRUE(waitFor(0, settledOnTheSmallerPicture)) << slow.log();
    const pid_t server = test::worldSoundServer();
    ASSERT_GT(server, 0) << "the world's sound server was not found";
    // Each stall, and the second of sound the host sends the clean guest after it; and before each,
    // such a second without a stall: what the slow link loses anyway (a picture cut to a rate
    // still just over its link loses a few percent for a while) is lost in both alike.
    std::vector<std::pair<int64_t, int64_t>> after, without;
    const auto aSecondOfSound = [&](std::vector<std::pair<int64_t, int64_t>>& spans) {
        const int64_t from = steadyMs();
        const int offered = traffic(1).soundOffered;
        const bool came = waitFor(1, [&](const Traffic& t) { return t.soundOffered >= offered + 100; });
        spans.emplace_back(from, steadyMs());
        return came;
    };
    for (int stall = 0; stall < 6; ++stall) {
        ASSERT_TRUE(aSecondOfSound(without));
        ASSERT_TRUE(test::holdProcess(server, std::chrono::milliseconds(300)));
        ASSERT_TRUE(aSecondOfSound(after));
    }
    const auto within = [](const std::vector<std::pair<int64_t, int64_t>>& spans) {
        return [&spans](int64_t at) {
            return std::any_of(spans.begin(), spans.end(),
                               [at](const auto& span) { return at >= span.first && at <= span.second; });
        };
    };
    const auto share = [](int lost, int of) { return static_cast<double>(lost) / std::max(of, 1); };
    const SoundByFills slowAfter = soundByFills(traffic(0), within(after));
    const SoundByFills slowWithout = soundByFills(traffic(0), within(without));
    const SoundByFills cleanAfter = soundByFills(traffic(1), within(after));
    const double slowLost = share(slowAfter.lostOutside, slowAfter.outside);
    const double slowLostAnyway = share(slowWithout.lostOutside, slowWithout.outside);
    const double cleanLost =
        share(cleanAfter.lostOutside + cleanAfter.lostInFill, cleanAfter.outside + cleanAfter.inFill);
    std::printf("in the second after each of 6 stalls the 2 Mbit/s guest lost %d of %d packets of sound outside its "
                "link's fills (%d of %d in %zu fills), in the seconds without a stall %d of %d; the clean guest "
                "%.1f %%\n",
                slowAfter.lostOutside, slowAfter.outside, slowAfter.lostInFill, slowAfter.inFill, slowAfter.fills,
                slowWithout.lostOutside, slowWithout.outside, cleanLost * 100);
    // Its sound outside the link's fills arrives after a stall as it does without one, and as the
    // clean guest's does, with room for noise (the fault lost 23 % of it after the stalls). The
    // host may fill the link to see while the pile's gap leaves room.
    EXPECT_GE(slowAfter.outside, 150);
    EXPECT_LE(slowLost, std::max(slowLostAnyway, cleanLost) + 0.03) << slow.log();
    for (LanGuest* guest : {&slow, &clean}) leaveAndExpectAClean(*guest);
}

// Found joining on a 1 Mbit/s link: the sound alone (1.6 Mbit/s on the wire) is more than the link
// carries, and sent all of it beside the picture's floor, a fifth of its packets arrived whole
// (each crosses in two pieces, and the full link drops either; here 193 of 1000). A share of the
// packets, spread evenly, then arrived whole, but it was two fifths of the sound at most, and the
// guest heard it break up. Such a link is sent the smaller sound now (24 kHz mono, a packet in one
// piece): all of its 10 ms, whole, and the guest does not say its link is too slow for the sound.
TEST_F(GuestsOnLanLinks, ALinkItsSoundOverfillsIsSentTheSmallerSoundWhole) {
    ASSERT_TRUE(openSession({.screen = Session::Screen::busy, .megabitsPerSecond = 8, .tone = true,
                      .link = {.bitsPerSecond = 1000000}, .machines = {0, 1}}));
    LanGuest &slow = guest(0), &clean = guest(1);
    ASSERT_TRUE(waitFor(0, settledOnTheSmallerPicture)) << slow.log();
    ASSERT_TRUE(waitFor(0, [](const Traffic& t) { return t.soundInOnePiece > 0; })) << slow.log();
    // 10 s of the host's sound, as the clean guest is sent all of it.
    const Traffic start[2] = {traffic(0), traffic(1)};
    ASSERT_TRUE(waitFor(1, [&](const Traffic& t) { return t.soundOffered >= start[1].soundOffered + 1000; }));
    const Traffic end[2] = {traffic(0), traffic(1)};
    const int recorded = end[1].soundOffered - start[1].soundOffered;
    const int sent = end[0].soundOffered - start[0].soundOffered;
    const int smaller = end[0].soundInOnePiece - start[0].soundInOnePiece;
    const int whole = end[0].soundArrived - start[0].soundArrived;
    std::printf("1 Mbit/s guest: sent %d of %d packets of sound (%d of them the smaller sound), %d arrived whole "
                "(%.0f %% of all of it); the clean guest %d of %d\n",
                sent, recorded, smaller, whole, 100.0 * whole / std::max(recorded, 1),
                end[1].soundArrived - start[1].soundArrived, recorded);
    // All of it, the smaller sound but for a window of all of it now and then, to see whether the
    // link cleared: each such window overfills the link and costs some of it (94 % arrived whole
    // alone, 75 % among all the tests; a share of the full sound, two fifths at most).
    EXPECT_GE(sent, recorded * 9 / 10) << slow.log();
    EXPECT_GE(smaller, sent / 2) << slow.log();
    EXPECT_GE(whole, recorded * 6 / 10) << slow.log();
    EXPECT_EQ(end[1].soundInOnePiece, start[1].soundInOnePiece) << clean.log();
    const std::string printed = slow.printed(), last = lastLine(printed);
    EXPECT_NE(last, guest::slowSoundLinkText(seatOf(printed))) << printed;
    EXPECT_NE(last, guest::slowStreamAndSoundText(seatOf(printed))) << printed;
    for (LanGuest* guest : {&slow, &clean}) leaveAndExpectAClean(*guest);
}

// Found on a 3 Mbit/s link that lost 5 % besides: while the guest waited for a whole keyframe it
// asked for little, so the host judged its link clean by what it sent: 8.2 s without a picture
// while the host offered the link two to three times what it carried, and in a repeat a move up to
// the full picture, as the link "carried 7067 kbit/s", that lost 95 % at once. The host judges by
// what the guest says arrived now, and a guest with no whole picture for a while is stalled. What
// is checked is counted in pictures and bytes, not in time, so a loaded machine (which makes and
// sends fewer pictures to both guests) moves none of it.
TEST_F(GuestsOnLanLinks, AGuestThatGetsNothingWholeIsSeen) {
    ASSERT_TRUE(openSession({.screen = Session::Screen::busy, .megabitsPerSecond = 8, .tone = true,
                      .link = {.loss = 0.05, .bitsPerSecond = 3000000}, .machines = {0, 1}}));
    LanGuest &weak = guest(0), &clean = guest(1);
    const int64_t joined = steadyMs();
    const Traffic start = traffic(1);
    // Seen: the host sends it the smaller picture (its newest 60 pictures).
    uint32_t settledAfter = 0;
    ASSERT_TRUE(waitFor(0, [&](const Traffic& t) {
        int smaller = 0;
        for (auto it = t.picturesOffered.rbegin(); it != t.picturesOffered.rend() && it->second.atMs >= joined &&
                                                   it->second.width != 0 && it->second.width != kWidth;
             ++it) {
            if (++smaller == 60) {
                settledAfter = t.picturesOffered.rbegin()->first;
                return true;
            }
        }
        return false;
    })) << "the host never sent it the smaller picture\n"
        << weak.log();
    const Traffic settled = traffic(0);
    // 30 s of the host's sound to the clean guest.
    ASSERT_TRUE(waitFor(1, [&](const Traffic& t) { return t.soundOffered >= start.soundOffered + 3000; },
                        std::chrono::seconds(120)));
    const int64_t to = steadyMs();
    const Traffic end[2] = {traffic(0), traffic(1)};
    // Served: from its first picture, the pictures the clean guest showed that it showed too, and
    // the longest run of them it did not.
    const std::vector<ShownPictures::Shown>& shown = end[0].shown.shown();
    const auto first = std::find_if(shown.begin(), shown.end(), [&](const auto& s) { return s.atMs >= joined; });
    ASSERT_NE(first, shown.end()) << weak.log();
    std::set<uint32_t> weakShown;
    for (auto it = first; it != shown.end() && it->atMs <= to; ++it) weakShown.insert(it->id);
    int cleanShown = 0, both = 0, run = 0, longestRun = 0;
    for (const ShownPictures::Shown& s : end[1].shown.shown()) {
        if (s.atMs < first->atMs || s.atMs > to) continue;
        ++cleanShown;
        run = weakShown.count(s.id) != 0 ? 0 : run + 1;
        both += run == 0;
        longestRun = std::max(longestRun, run);
    }
    // Once it had the smaller picture: the full-size pictures it was sent, and the bytes its link
    // was offered against those that crossed.
    int offered = 0, fullOffered = 0;
    for (auto it = end[0].picturesOffered.upper_bound(settledAfter); it != end[0].picturesOffered.end(); ++it) {
        ++offered;
        fullOffered += it->second.width == kWidth;
    }
    const double overload = static_cast<double>(end[0].udpBytesOffered - settled.udpBytesOffered) /
                            static_cast<double>(std::max<int64_t>(end[0].udpBytesCrossed - settled.udpBytesCrossed, 1));
    const ShownPictures::Span span = end[0].shown.between(first->atMs, to);
    std::printf("3 Mbit/s with 5 %% loss: first picture %.1f s after the join; then %d of the clean guest's %d pictures "
                "shown, at most %d in a row missed (the longest freeze %.1f s; %.1f pictures a second, the clean "
                "guest %.1f); once on the smaller picture, %d of the %d pictures sent full-size and its link offered "
                "%.2f times what crossed; %zu falls back to TCP\n",
                (first->atMs - joined) / 1000.0, both, cleanShown, longestRun, span.longestFreezeMs / 1000.0,
                span.perSecond, end[1].shown.between(first->atMs, to).perSecond, fullOffered, offered, overload,
                occurrences(weak.log(), "UDP video stopped ("));
    // Seen: kept on the smaller picture (a try of the full one, which the next window takes back,
    // sends it a window's pictures), and sent no more than its link carries (the fault offered two
    // to three times as much).
    EXPECT_LE(fullOffered * 10, offered) << weak.log();
    EXPECT_LT(overload, 1.5) << weak.log();
    // Served: whole pictures all along (the fault showed under half of them at worst), none missed
    // for longer than 3 s of the host's pictures (the fault missed 8.2 s of them).
    EXPECT_GE(both * 3, cleanShown * 2) << weak.log();
    EXPECT_LT(longestRun, 180) << weak.log();
    // The sound it lost on the way (a tone of whole periods in a packet: nothing jumps) is told.
    EXPECT_NE(weak.log().find("Audio lost on the way; filled "), std::string::npos) << weak.log();
    for (LanGuest* guest : {&weak, &clean}) leaveAndExpectAClean(*guest);
}

}  // namespace
}  // namespace qn::host::live
