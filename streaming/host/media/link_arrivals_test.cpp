#include "streaming/host/media/link_arrivals.h"

#include <gtest/gtest.h>

#include "streaming/host/media/link_rate.h"

namespace qn::host {
namespace {

constexpr size_t kFragment = net::kMaxFragmentSize;

// Frames of `fragments` whole fragments each, sent from `first` on at `atMs`.
void send(LinkArrivals& arrivals, uint32_t first, uint32_t count, size_t fragments, int64_t atMs = 0) {
    for (uint32_t id = first; id < first + count; ++id) arrivals.sentFrame(id, fragments, fragments * kFragment, atMs);
}

// What arrived is weighed against what was sent up to the newest fragment the guest names: a large
// keyframe still on its way counts as sent only as far as it arrived; repairs and copies count
// toward what the link carried, not toward what it lost, and as sent only once a report names a
// frame sent after them (on a long round trip a report comes before them).
TEST(LinkArrivals, WhatArrivedIsWeighedAgainstWhatWasSentAsFarAsItArrived) {
    LinkArrivals arrivals;
    send(arrivals, 0, 10, 2);
    ASSERT_TRUE(arrivals.report({static_cast<uint32_t>(20 * kFragment), 0, 10, 9, 1}, 1000));
    EXPECT_FALSE(arrivals.take());  // one report spans nothing
    // A keyframe of 400 fragments goes out, and 100 of them have arrived, and repairs of 30 more
    // (asked for while it comes).
    arrivals.sentFrame(10, 400, 400 * kFragment, 0);
    const auto fragments = [](size_t count) { return static_cast<uint32_t>(count * kFragment); };
    ASSERT_TRUE(arrivals.report({fragments(120), fragments(30), 10, 10, 99}, 1500));
    std::optional<LinkArrivals::Window> window = arrivals.take();
    ASSERT_TRUE(window);
    EXPECT_DOUBLE_EQ(window->share, 1.0);
    EXPECT_EQ(window->arrived, static_cast<int64_t>(130 * kFragment * 8000 / 500));

    // The rest of it and 8 frames of 2, and 10 fragments repaired; of the frames, half arrived.
    send(arrivals, 11, 4, 2);
    arrivals.sentAgain(10 * kFragment);
    send(arrivals, 15, 4, 2);
    ASSERT_TRUE(arrivals.report({fragments(120 + 158), fragments(30), 11, 18, 0}, 2000));
    window = arrivals.take();
    ASSERT_TRUE(window);
    EXPECT_DOUBLE_EQ(window->share, 158.0 / 315);
    EXPECT_DOUBLE_EQ(window->allShare, 158.0 / 325);
    EXPECT_EQ(window->sent, static_cast<int64_t>(325 * kFragment * 8000 / 500));

    // Copies behind frame 18 while its last fragment arrives: they are on their way, not lost.
    arrivals.sentAgain(20 * kFragment);
    ASSERT_TRUE(arrivals.report({fragments(120 + 159), fragments(30), 11, 18, 1}, 2500));
    window = arrivals.take();
    ASSERT_TRUE(window);
    EXPECT_DOUBLE_EQ(window->allShare, 1.0);
}

// A switch of rendition at a frame: the next window starts with the first report of it or later,
// as what was sent before it and lost on the way was the other rendition's.
TEST(LinkArrivals, AfterASwitchTheNextWindowIsTheNewRenditions) {
    LinkArrivals arrivals;
    send(arrivals, 0, 10, 4);
    ASSERT_TRUE(arrivals.report({static_cast<uint32_t>(4 * kFragment), 0, 1, 0, 3}, 1000));
    arrivals.restart(10);  // frames 1 to 9 are lost on a full link; 10 on are the smaller picture's
    send(arrivals, 10, 10, 1);
    ASSERT_TRUE(arrivals.report({static_cast<uint32_t>(6 * kFragment), 0, 1, 10, 0}, 1300));
    EXPECT_FALSE(arrivals.take());
    ASSERT_TRUE(arrivals.report({static_cast<uint32_t>(15 * kFragment), 0, 10, 19, 0}, 1700));
    const std::optional<LinkArrivals::Window> window = arrivals.take();
    ASSERT_TRUE(window);
    EXPECT_DOUBLE_EQ(window->share, 1.0);
}

// A report proves nothing of where it came from: one naming a fragment or frame not sent, or whose
// counts went back (older than one taken, or made up), is not taken; the counts wrap.
TEST(LinkArrivals, ReportsThatCannotBeTrueAreNotTaken) {
    LinkArrivals arrivals;
    send(arrivals, 100, 3, 4);
    EXPECT_FALSE(arrivals.report({kFragment, 0, 0, 103, 0}, 10));  // a frame not sent yet
    EXPECT_FALSE(arrivals.report({kFragment, 0, 0, 102, 4}, 10));  // past its last fragment
    EXPECT_FALSE(arrivals.reporting());
    ASSERT_TRUE(arrivals.report({0xFFFFFFF0u, 0xFFFFFFF0u, 0xFFFFFFFFu, 101, 3}, 10));
    EXPECT_FALSE(arrivals.report({0xFFFFFF00u, 0xFFFFFFF0u, 0xFFFFFFFFu, 102, 3}, 20));  // fewer bytes
    EXPECT_FALSE(arrivals.report({0xFFFFFFF0u, 0xFFFFFF00u, 0xFFFFFFFFu, 102, 3}, 20));  // fewer repaired
    EXPECT_FALSE(arrivals.report({0xFFFFFFF0u, 0xFFFFFFF0u, 0xFFFFFFFEu, 102, 3}, 20));  // fewer pictures
    // Past 2^32 all: 16 + 0x100 bytes more as sent and as many repaired, one picture more.
    EXPECT_TRUE(arrivals.report({0x100u, 0x100u, 0, 102, 3}, 300));
    const std::optional<LinkArrivals::Window> window = arrivals.take();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->arrived, int64_t{0x220} * 8000 / 290);
}

// A guest is stalled when it put no picture together for a second while it was sent 30; not while
// its screen stands still (few pictures go), not before it says anything, not within a second of
// a paced frame, and no longer once a picture comes.
TEST(LinkArrivals, AGuestThatPutsNoPictureTogetherIsStalled) {
    LinkArrivals arrivals;
    send(arrivals, 0, 40, 1, 1000);
    EXPECT_FALSE(arrivals.stalled(5000));  // it says nothing: an older guest, judged otherwise
    ASSERT_TRUE(arrivals.report({static_cast<uint32_t>(kFragment), 0, 0, 0, 0}, 1000));
    send(arrivals, 40, 29, 1);
    EXPECT_FALSE(arrivals.stalled(2500));  // 29 pictures sent since: a still screen
    send(arrivals, 69, 1, 1);
    EXPECT_FALSE(arrivals.stalled(1999));
    EXPECT_TRUE(arrivals.stalled(2000));
    // Frames that still go out paced (a keyframe for a link not known yet) hold the clock.
    arrivals.paced(1500);
    EXPECT_FALSE(arrivals.stalled(2499));
    EXPECT_TRUE(arrivals.stalled(2500));
    EXPECT_EQ(arrivals.withoutPictureMs(2000), 1000);
    ASSERT_TRUE(arrivals.report({static_cast<uint32_t>(2 * kFragment), 0, 1, 69, 0}, 2600));
    EXPECT_FALSE(arrivals.stalled(2600));
    EXPECT_EQ(arrivals.withoutPictureMs(2600), 0);
}


// On a long round trip a lost piece takes a trip or two to come again: a guest is stalled only
// once it put no picture together for a second and twice its round trip, which its reports show
// (a frame sent to a report that names it as the newest that arrived).
TEST(LinkArrivals, ALongRoundTripLengthensAStall) {
    LinkArrivals arrivals;
    send(arrivals, 0, 40, 1, 600);
    ASSERT_TRUE(arrivals.report({static_cast<uint32_t>(kFragment), 0, 0, 0, 0}, 1000));
    EXPECT_EQ(arrivals.roundTripMs(), 400);
    send(arrivals, 40, 30, 1, 1000);
    EXPECT_FALSE(arrivals.stalled(2799));
    EXPECT_TRUE(arrivals.stalled(2800));
}

// A guest that says nothing for a while (its link cut both ways) is silent; what arrived across
// the silence says nothing of what its link carries: the window starts again at the first report
// after it.
TEST(LinkArrivals, WhatArrivedAcrossASilenceSaysNothingOfTheRate) {
    LinkArrivals arrivals;
    send(arrivals, 0, 10, 2, 1000);
    ASSERT_TRUE(arrivals.report({static_cast<uint32_t>(4 * kFragment), 0, 2, 1, 1}, 1000));
    EXPECT_FALSE(arrivals.silent(1000 + kSilentMs - 1));
    EXPECT_TRUE(arrivals.silent(1000 + kSilentMs));
    // Frames 2 to 9 went out meanwhile and were lost; after the link is back, 10 to 19 arrive.
    send(arrivals, 10, 10, 2, 3000);
    ASSERT_TRUE(arrivals.report({static_cast<uint32_t>(6 * kFragment), 0, 3, 10, 1}, 3000));
    EXPECT_FALSE(arrivals.take());
    ASSERT_TRUE(arrivals.report({static_cast<uint32_t>(24 * kFragment), 0, 12, 19, 1}, 3300));
    const std::optional<LinkArrivals::Window> window = arrivals.take();
    ASSERT_TRUE(window);
    EXPECT_DOUBLE_EQ(window->share, 1.0);
}

// A window says how much longer its pictures took to arrive, as it ended, than the least they took
// of late (what the link's queue held), what its datagrams' headers add to what the link carries,
// the round trip as that queue holds it, and, before it ends, whether most of what it was sent is lost.
TEST(LinkArrivals, AWindowTellsWhatTheLinksQueueHeldAndWhatItsHeadersTook) {
    LinkArrivals arrivals;
    uint32_t bytes = 0;
    for (uint32_t id = 0; id < 20; ++id) {
        // A frame every 50 ms, each a report later: 10 ms at first, then 60 ms (a queue filling).
        const int64_t sentAt = 1000 + id * 50;
        arrivals.sentFrame(id, 2, 2 * kFragment, sentAt);
        bytes += static_cast<uint32_t>(2 * kFragment);
        ASSERT_TRUE(arrivals.report({bytes, 0, id + 1, id, 1}, sentAt + (id < 10 ? 10 : 60)));
    }
    const std::optional<LinkArrivals::Window> window = arrivals.take();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->queuedMs, 50);
    EXPECT_DOUBLE_EQ(window->wire, 1 + static_cast<double>(linkBytesOf(0)) / kFragment);
    // The round trip an answer takes now is the queue's, the least of late only once no report
    // came that recently.
    EXPECT_EQ(arrivals.roundTripNowMs(2010), 60);
    EXPECT_EQ(arrivals.roundTripNowMs(2010 + kQueueSpanMs), 10);
    EXPECT_EQ(LinkArrivals().roundTripNowMs(2010), 0);
    // Of the next frames, one in ten arrives.
    for (uint32_t id = 20; id < 40; ++id) arrivals.sentFrame(id, 10, 10 * kFragment, 2000 + id);
    ASSERT_TRUE(arrivals.report({bytes + static_cast<uint32_t>(10 * kFragment), 0, 21, 20, 9}, 2100));
    EXPECT_FALSE(arrivals.arrivedSoFar());  // too short to tell
    ASSERT_TRUE(arrivals.report({bytes + static_cast<uint32_t>(20 * kFragment), 0, 22, 39, 9}, 2400));
    ASSERT_TRUE(arrivals.arrivedSoFar());
    EXPECT_NEAR(*arrivals.arrivedSoFar(), 0.1, 0.01);
}

}  // namespace
}  // namespace qn::host
