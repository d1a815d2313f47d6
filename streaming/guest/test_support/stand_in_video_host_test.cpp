#include "streaming/guest/test_support/stand_in_video_host.h"

#include <gtest/gtest.h>

#include "streaming/net/video_messages.h"

namespace qn::test {
namespace {

// Asked for a keyframe, the stand-in sends one next, as the host does, and goes on from there;
// what a viewer asks to be sent again comes again.
TEST(StandInVideoHost, AnswersKeyframeRequestsAndRepairs) {
    std::vector<StandInVideoHost::Unit> units;
    for (uint8_t n = 0; n < 60; ++n) units.push_back({{0, 0, 0, 1, n}, n % 30 == 0});
    StandInVideoHost host(units, 64, 48);
    platform::Socket viewer = platform::bindUdp("127.0.0.1", 0);
    const platform::SocketAddress to{"127.0.0.1", host.port()};
    const auto subscribe = net::makeVideoSubscription(true);
    platform::sendTo(viewer, subscribe.data(), subscribe.size(), to);
    std::thread streaming([&] { host.stream(20); });

    // Each frame is one fragment: the unit's number and whether it is a keyframe.
    struct Seen {
        uint32_t frame;
        uint8_t unit;
        bool keyframe, repair;
    };
    std::vector<Seen> seen;
    uint8_t buffer[2048];
    bool asked = false, repairAsked = false;
    while (platform::waitReadable(viewer, 2000)) {
        const long n = platform::receiveFrom(viewer, buffer, sizeof buffer, nullptr);
        const auto fragment = net::readVideoFragment(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        if (!fragment) continue;
        const auto message = net::readVideoMessage(fragment->payload, fragment->size);
        ASSERT_TRUE(message);
        seen.push_back({fragment->frameId, message->data[4], message->header.keyframe(), fragment->repair()});
        if (seen.size() == 3 && !asked) {
            asked = true;
            const auto request = net::tagOnlyMessage(net::kKeyframeRequestTag);
            platform::sendTo(viewer, request.data(), request.size(), to);
        }
        if (seen.size() == 8 && !repairAsked) {
            repairAsked = true;
            const auto request = net::makeRepairRequest(2, {0});
            platform::sendTo(viewer, request.data(), request.size(), to);
        }
        if (fragment->frameId == 19 && !fragment->repair()) break;
    }
    streaming.join();
    EXPECT_EQ(host.keyframeRequests(), 1);

    // Units 0, 1, 2 and on until the request is read, then the next keyframe, unit 30, and on. How
    // soon the stand-in's sending thread reads it depends on the machine's load, so any frame after
    // the request may be the answer.
    std::vector<Seen> frames;
    for (const Seen& s : seen) {
        if (!s.repair) frames.push_back(s);
    }
    ASSERT_EQ(frames.size(), 20u);
    size_t answer = 3;
    while (answer < frames.size() && frames[answer].unit != 30) ++answer;
    ASSERT_LT(answer, frames.size());
    EXPECT_TRUE(frames[answer].keyframe);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].frame, i);
        EXPECT_EQ(frames[i].unit, i < answer ? i : 30 + i - answer) << i;
    }
    const bool repaired =
        std::any_of(seen.begin(), seen.end(), [](const Seen& s) { return s.repair && s.frame == 2 && s.unit == 2; });
    EXPECT_TRUE(repaired);
}

}  // namespace
}  // namespace qn::test
