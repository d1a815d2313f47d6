#include "streaming/guest/frame_reassembly.h"

#include <gtest/gtest.h>

#include "streaming/net/video_messages.h"

namespace qn::guest {
namespace {

// A QNV1 message of `fragments` fragments whose first data byte names the frame.
std::vector<uint8_t> message(uint32_t id, bool keyframe, size_t fragments = 1) {
    const size_t size = fragments * net::kFragmentPayloadSize - net::kVideoHeaderSize;
    std::vector<uint8_t> data(size, 0x41);
    data[0] = static_cast<uint8_t>(id);
    return net::makeVideoMessage(keyframe, 64, 48, data.data(), data.size());
}

struct Sent {
    uint32_t tag = 0;
    uint32_t frameId = 0;
    bool whole = false;
    std::vector<uint16_t> indices;
};

struct Rig {
    std::vector<Sent> sent;
    std::vector<uint32_t> delivered;  // the id byte of each delivered message
    std::vector<std::string> logged;
    FrameReassembly reassembly{{
        [this](const std::vector<uint8_t>& datagram) {
            Sent s;
            s.tag = net::datagramTag(datagram.data(), datagram.size());
            if (const auto request = net::readRepairRequest(datagram.data(), datagram.size())) {
                s.frameId = request->frameId;
                s.whole = request->wholeFrame;
                s.indices = request->indices;
            }
            sent.push_back(s);
        },
        [this](std::vector<uint8_t>&& m, bool) { delivered.push_back(m[net::kVideoHeaderSize]); },
        [this](const std::string& line) { logged.push_back(line); },
    }};

    // Fragments of frame `id`, only the listed indices (all when empty).
    void send(uint32_t id, bool keyframe, size_t count, std::vector<int> indices, int64_t now, bool repair = false) {
        const auto m = message(id, keyframe, count);
        const auto all = net::fragmentVideoMessage(id, m.data(), m.size(), keyframe);
        if (indices.empty()) {
            for (size_t i = 0; i < all.size(); ++i) indices.push_back(static_cast<int>(i));
        }
        for (int i : indices) {
            auto datagram = repair ? net::asRepairFragment(all[i]) : all[i];
            const auto view = net::readVideoFragment(datagram.data(), datagram.size());
            ASSERT_TRUE(view);
            reassembly.onFragment(*view, now);
        }
    }
    int keyframeRequests() const {
        int n = 0;
        for (const Sent& s : sent) n += s.tag == net::kKeyframeRequestTag;
        return n;
    }
};

TEST(FrameReassembly, FragmentsInAnyOrderGiveOneFrameAndRepeatsAreIgnored) {
    Rig rig;
    rig.send(1, true, 3, {2, 0}, 0);
    EXPECT_TRUE(rig.delivered.empty());
    rig.send(1, true, 3, {0}, 1, /*repair=*/true);  // a repeat: not needed
    rig.send(1, true, 3, {1}, 2);
    EXPECT_EQ(rig.delivered, (std::vector<uint32_t>{1}));
    rig.send(1, true, 3, {0}, 3);  // frame already passed
    EXPECT_EQ(rig.delivered.size(), 1u);
    EXPECT_EQ(rig.reassembly.counters().resentUnneeded, 1);

    // A reassembled frame that is no QNV1 is dropped, and the next id follows.
    std::vector<uint8_t> junk(40, 0x55);
    auto fragment = net::makeVideoFragment(2, 0, 1, 0, junk.data(), junk.size());
    rig.reassembly.onFragment(*net::readVideoFragment(fragment.data(), fragment.size()), 4);
    rig.send(3, false, 1, {}, 5);
    EXPECT_EQ(rig.delivered, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(rig.reassembly.counters().delivered, 2);
}

TEST(FrameReassembly, AMissingFrameIsAskedForWholeAndHoldsBackTheNext) {
    Rig rig;
    rig.send(4, true, 1, {}, 0);
    rig.send(5, false, 2, {}, 0);
    rig.send(7, false, 2, {}, 0);
    EXPECT_EQ(rig.delivered, (std::vector<uint32_t>{4, 5}));
    ASSERT_TRUE(rig.reassembly.frames().count(6));
    EXPECT_TRUE(rig.reassembly.frames().at(6).placeholder());

    rig.reassembly.maintain(11);
    EXPECT_TRUE(rig.sent.empty());  // its fragments may still be on the way
    rig.reassembly.maintain(12);
    ASSERT_EQ(rig.sent.size(), 1u);
    EXPECT_EQ(rig.sent[0].tag, net::kVideoRepairTag);
    EXPECT_EQ(rig.sent[0].frameId, 6u);
    EXPECT_TRUE(rig.sent[0].whole);
    rig.reassembly.maintain(36);  // asked again only after 25 ms
    EXPECT_EQ(rig.sent.size(), 1u);
    rig.reassembly.maintain(37);
    EXPECT_EQ(rig.sent.size(), 2u);

    rig.send(6, false, 1, {}, 40, /*repair=*/true);
    EXPECT_EQ(rig.delivered, (std::vector<uint32_t>{4, 5, 6, 7}));
    EXPECT_EQ(rig.reassembly.counters().resentStored, 1);
    EXPECT_EQ(rig.reassembly.counters().resendRequests, 2);
}

TEST(FrameReassembly, RepairListsTheGapsButNotTheNewestFramesTail) {
    Rig rig;
    rig.send(5, true, 1, {}, 0);
    rig.send(9, false, 10, {0, 1, 2, 4}, 0);  // the newest frame, its tail still coming
    rig.send(6, false, 10, {0, 1, 2, 4, 5, 6, 7, 8, 9}, 5);
    rig.send(7, false, 1, {}, 5);
    rig.send(8, false, 1, {}, 5);
    rig.reassembly.maintain(20);
    ASSERT_EQ(rig.sent.size(), 2u);
    for (const Sent& s : rig.sent) {
        EXPECT_FALSE(s.whole);
        EXPECT_EQ(s.indices, (std::vector<uint16_t>{3})) << s.frameId;
    }

    // 601 missing fragments are asked for as the whole frame, 600 as a list.
    for (const int missing : {600, 601}) {
        Rig big;
        big.send(1, true, 1, {}, 0);
        std::vector<int> arrived;
        for (int i = missing; i < 700; ++i) arrived.push_back(i);
        big.send(2, false, 700, arrived, 0);
        big.reassembly.maintain(30);
        ASSERT_EQ(big.sent.size(), 1u) << missing;
        EXPECT_EQ(big.sent[0].whole, missing == 601);
        EXPECT_EQ(big.sent[0].indices.size(), missing == 601 ? 0u : 600u);
    }
}

TEST(FrameReassembly, AStalledFrameFallsBackToTheNextWholeKeyframe) {
    Rig rig;
    rig.send(5, true, 1, {}, 0);
    rig.send(6, false, 3, {0}, 0);
    rig.reassembly.maintain(120);
    EXPECT_EQ(rig.keyframeRequests(), 0);
    rig.reassembly.maintain(121);
    EXPECT_EQ(rig.reassembly.counters().keyframeFallbacks, 1);
    EXPECT_EQ(rig.keyframeRequests(), 1);
    EXPECT_TRUE(rig.reassembly.waitingForKeyframe());

    rig.send(8, false, 1, {}, 130);  // a picture is no way back in
    EXPECT_EQ(rig.delivered, (std::vector<uint32_t>{5}));
    rig.send(12, true, 2, {}, 140);
    rig.send(13, false, 1, {}, 141);
    EXPECT_EQ(rig.delivered, (std::vector<uint32_t>{5, 12, 13}));
    EXPECT_EQ(rig.reassembly.counters().skipped, 6);
    EXPECT_FALSE(rig.reassembly.frames().count(8));
}

// Found joining a host with a full-HD screen: its keyframes, paced for a link it did not know yet,
// took most of a second to arrive, and each was given up 120 ms after its first fragment for a
// keyframe asked anew, three or four a second. A frame whose fragments still come is waited for;
// one of which nothing more came is given up as before, and asked for in the meantime.
TEST(FrameReassembly, AFrameWhoseFragmentsStillComeIsWaitedFor) {
    Rig rig;
    rig.send(1, true, 1, {}, 0);
    for (int i = 0; i < 300; ++i) rig.send(2, true, 301, {i}, i * 3);  // 2.8 ms apart, as paced at 3.5 Mbit/s
    for (int64_t now = 1; now < 900; now += 4) rig.reassembly.maintain(now);
    EXPECT_EQ(rig.reassembly.counters().keyframeFallbacks, 0);
    EXPECT_EQ(rig.keyframeRequests(), 0);
    EXPECT_TRUE(rig.sent.empty());  // nothing asked for while it comes
    rig.send(2, true, 301, {300}, 900);
    EXPECT_EQ(rig.delivered, (std::vector<uint32_t>{1, 2}));

    // Frame 3 stops coming with a fragment missing: asked for, then given up a repair's time after
    // its last fragment, however long it came for.
    for (int i = 0; i < 200; ++i) rig.send(3, false, 201, {i}, 1000 + i * 3);
    rig.reassembly.maintain(1597 + 30);  // its tail is no longer on its way
    ASSERT_EQ(rig.sent.size(), 1u);
    EXPECT_EQ(rig.sent[0].indices, (std::vector<uint16_t>{200}));
    rig.reassembly.maintain(1597 + 120);
    EXPECT_EQ(rig.reassembly.counters().keyframeFallbacks, 0);
    rig.reassembly.maintain(1597 + 121);
    EXPECT_EQ(rig.reassembly.counters().keyframeFallbacks, 1);
    EXPECT_EQ(rig.keyframeRequests(), 1);
}

TEST(FrameReassembly, AJumpStartsOverWithoutAskingAndARunawayIdAsks) {
    Rig rig;
    rig.send(99, true, 1, {}, 0);
    rig.send(2000, false, 2, {0}, 1);
    EXPECT_TRUE(rig.reassembly.waitingForKeyframe());
    EXPECT_FALSE(rig.reassembly.synced());
    EXPECT_EQ(rig.reassembly.frames().size(), 1u);
    EXPECT_EQ(rig.keyframeRequests(), 0);
    rig.send(2001, true, 1, {}, 2);
    EXPECT_EQ(rig.delivered, (std::vector<uint32_t>{99, 2001 & 0xFF}));

    Rig runaway;
    runaway.send(10, true, 1, {}, 0);
    runaway.send(11, false, 2, {0}, 0);
    runaway.send(11 + 121, false, 2, {0}, 1);  // far past the highest frame seen
    EXPECT_EQ(runaway.keyframeRequests(), 1);
    EXPECT_EQ(runaway.reassembly.counters().keyframeFallbacks, 1);
    EXPECT_EQ(runaway.reassembly.frames().size(), 1u);
}

TEST(FrameReassembly, FragmentCountsNoMessageCanHaveAreIgnored) {
    Rig rig;
    for (const uint16_t count : {uint16_t{6992}, uint16_t{65535}}) {
        uint8_t datagram[net::kFragmentHeaderSize + 4] = {};
        net::putU32(datagram, net::kVideoFragmentTag);
        net::putU32(datagram + 4, 1);
        net::putU16(datagram + 8, 0);
        net::putU16(datagram + 10, count);
        rig.reassembly.onFragment(*net::readVideoFragment(datagram, sizeof datagram), 0);
        EXPECT_TRUE(rig.reassembly.frames().empty()) << count;
    }
    rig.send(1, true, kMaxFragmentCount, {0}, 0);
    EXPECT_EQ(rig.reassembly.frames().size(), 1u);
}

TEST(FrameReassembly, AFrameAfterTheKeyframeThatNeverArrivedIsStillAskedFor) {
    Rig rig;
    rig.send(20, false, 1, {}, 0);
    rig.send(22, false, 1, {}, 0);
    rig.send(19, true, 1, {}, 0);  // resynchronises at 19 with 21 wholly missing
    EXPECT_EQ(rig.delivered, (std::vector<uint32_t>{19, 20}));
    ASSERT_TRUE(rig.reassembly.frames().count(21));
    rig.reassembly.maintain(12);
    ASSERT_EQ(rig.sent.size(), 1u);
    EXPECT_EQ(rig.sent[0].frameId, 21u);
    EXPECT_TRUE(rig.sent[0].whole);
}

// Repair waits for answers that take a round trip. On a LAN a frame is given up for a keyframe
// 120 ms after its first fragment and a request is repeated after 25 ms; over a link with a long
// round trip both follow it, so a frame whose fragment was lost, and then its request, still comes
// whole.
TEST(FrameReassembly, TheRepairWindowFollowsTheRoundTrip) {
    struct Case {
        int64_t roundTripMs;  // -1: never measured
        int64_t window, resend;
    };
    for (const Case c : {Case{-1, 120, 25}, Case{1, 123, 25}, Case{100, 420, 120}, Case{400, 1320, 420},
                         Case{2000, 1500, 2020}}) {
        Rig rig;
        if (c.roundTripMs >= 0) rig.reassembly.noteRoundTrip(c.roundTripMs);
        EXPECT_EQ(rig.reassembly.repairWindowMs(), c.window) << c.roundTripMs;
        EXPECT_EQ(rig.reassembly.resendIntervalMs(), c.resend) << c.roundTripMs;
    }

    // 200 ms each way: fragment 1 of frame 2 is lost, so is the first request for it.
    Rig rig;
    for (int i = 0; i < 8; ++i) rig.reassembly.noteRoundTrip(400);
    rig.send(1, true, 2, {}, 0);
    rig.send(2, false, 3, {0, 2}, 16);
    rig.send(3, false, 1, {}, 33);
    std::vector<int64_t> asked;
    for (int64_t now = 33; now < 860; ++now) {
        const size_t before = rig.sent.size();
        rig.reassembly.maintain(now);
        if (rig.sent.size() > before && rig.sent.back().frameId == 2) asked.push_back(now);
    }
    EXPECT_EQ(asked, (std::vector<int64_t>{33, 453}));  // the first request, and one a round trip on
    EXPECT_EQ(rig.keyframeRequests(), 0);
    rig.send(2, false, 3, {1}, 860, /*repair=*/true);  // the second request's answer
    EXPECT_EQ(rig.delivered, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(rig.reassembly.counters().keyframeFallbacks, 0);
}

}  // namespace
}  // namespace qn::guest
