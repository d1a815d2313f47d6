#include "streaming/host/media/link_arrivals.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qn::host
