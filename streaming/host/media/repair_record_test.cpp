// What a picture subscriber's repair requests get and count, against what it was sent: probes of
// its path, requests that show it never got the picture, and the bound of what it gets again.
#include "streaming/host/media/repair_record.h"

#include <gtest/gtest.h>

#include "streaming/host/stream_limits.h"

namespace qn::host {
namespace {

net::RepairRequest named(uint32_t frameId, std::vector<uint16_t> indices) {
    return {frameId, false, std::move(indices)};
}

net::RepairRequest whole(uint32_t frameId) {
    return {frameId, true, {}};
}

std::vector<size_t> sizes(uint16_t count, size_t each = 1214) {
    return std::vector<size_t>(count, each);
}

TEST(RepairRecord, AProbeHoldsBackOneFragmentOfASubscriberThatTakesItsPictureOverUdp) {
    struct Case {
        const char* when;
        uint16_t count;
        bool takesUdp;
        int expected;  // the fragment held back for a random 9
    };
    const Case cases[] = {
        {"one that does not say it takes its picture over UDP", 5, false, -1},
        {"one that does", 5, true, 9 % 4},
        {"never the last fragment", 2, true, 0},
        {"a frame of one fragment, whole", 1, true, 0},
    };
    for (const Case& c : cases) {
        RepairRecord record;
        EXPECT_EQ(record.probeIndex(c.count, c.takesUdp, true, 9, 0), c.expected) << c.when;
    }
}

// Found with a guest on a link that lost a tenth at random with 200 ms each way: its three probes
// went unanswered (a frame or a request lost, a new probe only once the last one's frame was let
// go), so its path was never shown, and its UDP picture, which it showed, was never judged. A
// guest that repairs is probed until its path is shown; one that may never repair, a few times.
TEST(RepairRecord, AGuestThatRepairsIsProbedUntilItsPathIsShown) {
    struct Case {
        const char* guest;
        bool repairs;
        int probes;  // in 10 s of frames every 10 ms, none answered
    };
    const Case cases[] = {
        {"one whose subscription carries its key", true, 10000 / kProbeEveryMs + 1},
        {"one that carries none", false, kMostProbes},
    };
    for (const Case& c : cases) {
        RepairRecord record;
        int probes = 0;
        int64_t lastMs = -kProbeEveryMs;
        for (uint32_t id = 0; id < 1000; ++id) {
            const int64_t nowMs = id * 10;
            const int heldBack = record.probeIndex(3, true, c.repairs, 0, nowMs);
            if (heldBack >= 0) {
                ++probes;
                // One at a time, the next once the last is long unanswered (for one that may
                // never repair, once the last one's frame is let go).
                if (c.repairs) EXPECT_GE(nowMs - lastMs, kProbeEveryMs) << c.guest;
                lastMs = nowMs;
            }
            record.sent(id, 3, 3000, heldBack, nowMs);
            if (heldBack >= 0) EXPECT_EQ(record.probeIndex(3, true, c.repairs, 0, nowMs), -1) << c.guest;
        }
        EXPECT_EQ(probes, c.probes) << c.guest;
        EXPECT_FALSE(record.proven()) << c.guest;
    }

    // The latest probe proves the path, and once it is shown nothing more is held back.
    RepairRecord record;
    record.sent(1, 3, 3000, record.probeIndex(3, true, true, 0, 0), 0);
    record.sent(2, 3, 3000, record.probeIndex(3, true, true, 0, kProbeEveryMs), kProbeEveryMs);
    EXPECT_TRUE(record.ask(named(2, {0}), sizes(3)).proved);
    EXPECT_EQ(record.probeIndex(3, true, true, 0, 10 * kProbeEveryMs), -1);
}

// On a long round trip the guest's first request for the held-back fragment may be lost; it asks
// again a round trip later. Had the fragment followed unasked before then, the guest would never
// have asked for it again, and its path would not have been shown.
TEST(RepairRecord, TheHeldBackFragmentWaitsForARequestAskedAgainOnALongRoundTrip) {
    struct Case {
        const char* link;
        int64_t roundTripMs, followsAtMs;
    };
    const Case cases[] = {
        {"round trip not known", 0, kProbeFollowMs},
        {"a LAN", 2, kProbeFollowMs + 4},
        {"400 ms", 400, kProbeFollowMs + 800},
        {"far longer", 5000, kLongestProbeFollowMs},
    };
    for (const Case& c : cases) {
        RepairRecord record;
        record.sent(10, 5, 6000, 2, 0);
        EXPECT_FALSE(record.dueProbe(c.followsAtMs - 1, c.roundTripMs)) << c.link;
        // The request asked again, before it followed, proves the path.
        EXPECT_TRUE(record.ask(named(10, {2}), sizes(5)).proved) << c.link;
        EXPECT_FALSE(record.dueProbe(c.followsAtMs, c.roundTripMs)) << c.link;

        RepairRecord unasked;
        unasked.sent(10, 5, 6000, 2, 0);
        EXPECT_TRUE(unasked.dueProbe(c.followsAtMs, c.roundTripMs)) << c.link;
    }
}

TEST(RepairRecord, OnlyARequestThatMissesTheHeldBackFragmentProvesThePath) {
    struct Case {
        const char* request;
        net::RepairRequest asked;
        bool proves;
        std::vector<uint16_t> resend;
        uint64_t lost;
    };
    const Case cases[] = {
        {"the held-back fragment", named(10, {2}), true, {2}, 0},
        {"it and another", named(10, {4, 2}), true, {4, 2}, 1},
        {"the whole frame", whole(10), false, {0, 1, 3, 4}, 4},
        {"every fragment by name", named(10, {0, 1, 2, 3, 4}), false, {0, 1, 3, 4}, 4},
        {"another fragment", named(10, {3}), false, {3}, 1},
        {"the same fragment of another frame", named(9, {2}), false, {2}, 1},
    };
    for (const Case& c : cases) {
        RepairRecord record;
        record.sent(9, 5, 6000, -1, 0);
        record.sent(10, 5, 6000, 2, 0);
        const RepairRecord::Verdict verdict = record.ask(c.asked, sizes(5));
        EXPECT_EQ(verdict.proved, c.proves) << c.request;
        EXPECT_EQ(record.proven(), c.proves) << c.request;
        EXPECT_EQ(verdict.resend, c.resend) << c.request;
        EXPECT_EQ(verdict.lost, c.lost) << c.request;
        // Unasked, the held-back fragment follows once after a while; answered, it does not.
        EXPECT_FALSE(record.dueProbe(kProbeFollowMs - 1)) << c.request;
        const auto due = record.dueProbe(kProbeFollowMs);
        EXPECT_EQ(due.has_value(), !c.proves) << c.request;
        if (due) EXPECT_EQ(*due, (std::pair<uint32_t, uint16_t>{10, 2})) << c.request;
        EXPECT_FALSE(record.dueProbe(kProbeFollowMs + 1000)) << c.request;
    }

    // A frame of one fragment held back is missed whole; asked for whole, it proves the path.
    RepairRecord single;
    single.sent(11, 1, 900, 0, 0);
    const RepairRecord::Verdict whole11 = single.ask(whole(11), sizes(1, 900));
    EXPECT_TRUE(whole11.proved);
    EXPECT_EQ(whole11.resend, std::vector<uint16_t>{0});

    // A request that crossed the fragment following unasked still proves the path.
    RepairRecord record;
    record.sent(10, 5, 6000, 2, 0);
    ASSERT_TRUE(record.dueProbe(kProbeFollowMs));
    EXPECT_TRUE(record.ask(named(10, {2}), sizes(5)).proved);
}

// Found with one forged request naming a frame far ahead: the subscriber it named was taken for a
// liar for good and never answered again. A request for what the subscriber was never sent gets
// nothing and counts nothing, and the subscriber's own requests are answered as before.
TEST(RepairRecord, ARequestForWhatWasNeverSentIsIgnoredAndHeldAgainstNobody) {
    // Frames 100 to 229 went to it, the newest 120 of them are kept.
    RepairRecord record;
    for (uint32_t id = 100; id < 230; ++id) record.sent(id, 3, 3000, -1, 0);
    struct Case {
        const char* request;
        net::RepairRequest asked;
    };
    const Case cases[] = {
        {"a frame not sent yet", named(230, {0})},
        {"a frame far ahead", named(230 + 100000, {0})},
        {"a frame from long before it came", named(uint32_t{100} - 121, {0})},
        {"a fragment past the frame's count", named(200, {1, 3})},
        {"a frame no longer kept", whole(105)},
    };
    for (const Case& c : cases) {
        const RepairRecord::Verdict verdict = record.ask(c.asked, sizes(3));
        EXPECT_TRUE(verdict.resend.empty()) << c.request;
        EXPECT_EQ(verdict.lost, 0u) << c.request;
    }
    const RepairRecord::Verdict own = record.ask(named(229, {1}), sizes(3));
    EXPECT_EQ(own.resend, (std::vector<uint16_t>{1}));
    EXPECT_EQ(own.lost, 1u);
    // Nothing it was sent: nothing to answer.
    RepairRecord fresh;
    EXPECT_TRUE(fresh.ask(named(7, {0}), sizes(3)).resend.empty());
}

TEST(RepairRecord, EachFragmentIsAnsweredOnceARequestAndCountedOnce) {
    RepairRecord record;
    record.sent(1, 4, 40000, -1, 0);
    const std::vector<uint16_t> sameFragment(500, 1);
    RepairRecord::Verdict first = record.ask(named(1, sameFragment), sizes(4, 1000));
    EXPECT_EQ(first.resend, std::vector<uint16_t>{1});
    EXPECT_EQ(first.lost, 1u);
    // Asked again (its answer was lost too): answered again, not counted again.
    RepairRecord::Verdict again = record.ask(named(1, {3, 1, 3}), sizes(4, 1000));
    EXPECT_EQ(again.resend, (std::vector<uint16_t>{3, 1}));
    EXPECT_EQ(again.lost, 1u);
    // A frame no longer kept by the host is counted, not answered.
    RepairRecord::Verdict gone = record.ask(named(1, {0}), {});
    EXPECT_TRUE(gone.resend.empty());
    EXPECT_EQ(gone.lost, 1u);
}

// Found on a link that fell to 2 Mbit/s with a 100 ms queue: the guest asked for the same
// fragment again every few milliseconds while the host's answer still sat in that queue, and each
// ask was answered, 10 to 15 copies of each fragment ahead of the sound.
TEST(RepairRecord, AFragmentIsNotResentAgainBeforeItsAnswerCouldHaveArrived) {
    const int64_t tripMs = 130;  // 100 ms of queue on a 30 ms round trip
    RepairRecord record;
    record.sent(1, 8, 9600, -1, 0);
    record.sent(2, 8, 9600, -1, 0);
    // As it came: fragment 3 of frame 1 asked 13 times within one round trip, and the next frame's
    // fragments asked for the first time in the middle of it.
    size_t copies = 0;
    uint64_t lost = 0;
    for (int64_t atMs = 20; atMs < 20 + tripMs; atMs += 10) {
        const RepairRecord::Verdict verdict = record.ask(named(1, {3}), sizes(8), atMs, tripMs);
        copies += verdict.resend.size();
        lost += verdict.lost;
        if (atMs == 60) EXPECT_EQ(record.ask(named(2, {0, 5}), sizes(8), atMs, tripMs).resend, (std::vector<uint16_t>{0, 5}));
    }
    EXPECT_EQ(copies, 1u);
    EXPECT_EQ(lost, 1u);
    // Asked once its answer could have come (the answer was lost too): resent again, not counted
    // again, and again not before another round trip.
    const RepairRecord::Verdict again = record.ask(named(1, {3, 4}), sizes(8), 20 + tripMs, tripMs);
    EXPECT_EQ(again.resend, (std::vector<uint16_t>{3, 4}));
    EXPECT_EQ(again.lost, 1u);  // fragment 4's
    EXPECT_TRUE(record.ask(named(1, {3}), sizes(8), 20 + 2 * tripMs - 1, tripMs).resend.empty());
    EXPECT_EQ(record.ask(named(1, {3}), sizes(8), 20 + 2 * tripMs, tripMs).resend, std::vector<uint16_t>{3});

    // Where the round trip is not known, each ask is answered.
    RepairRecord unknown;
    unknown.sent(1, 8, 9600, -1, 0);
    for (int64_t atMs = 20; atMs < 60; atMs += 10) {
        EXPECT_EQ(unknown.ask(named(1, {3}), sizes(8, 100), atMs, 0).resend, std::vector<uint16_t>{3}) << atMs;
    }
}

TEST(RepairRecord, WhatASubscriberGetsAgainIsBoundedByAShareOfWhatItWasSent) {
    RepairRecord record;
    size_t sent = 0, resent = 0;
    for (uint32_t id = 0; id < 300; ++id) {
        record.sent(id, 10, 10000, -1, 0);
        sent += 10000;
        // Everything, twice over, every frame.
        for (int ask = 0; ask < 2; ++ask) resent += record.ask(whole(id), sizes(10, 1000)).resend.size() * 1000;
    }
    EXPECT_LE(resent, static_cast<size_t>(kRepairShare * static_cast<double>(sent)));
    EXPECT_GE(resent, static_cast<size_t>(kRepairShare * static_cast<double>(sent)) - 10000);

    // What it may still get is a share of what the host still keeps for it, however long it was
    // quiet.
    RepairRecord quiet;
    for (uint32_t id = 0; id < 1000; ++id) quiet.sent(id, 10, 10000, -1, 0);
    size_t burst = 0;
    for (uint32_t id = 1000 - kFrameHistoryLength; id < 1000; ++id) {
        burst += quiet.ask(whole(id), sizes(10, 1000)).resend.size() * 1000;
    }
    EXPECT_EQ(burst, static_cast<size_t>(kRepairShare * kFrameHistoryLength * 10000));
}

}  // namespace
}  // namespace qn::host
