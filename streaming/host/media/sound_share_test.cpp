// How much of its sound a guest's link is sent, window by window.
#include "streaming/host/media/sound_share.h"

#include <gtest/gtest.h>

namespace qn::host {
namespace {

constexpr int64_t kSound = 1605600;  // the sound as a link carries it: 100 packets a second in two pieces

// A measured window of the smaller picture at `rate` beside the sound sent at `share`.
LinkWindow window(double share, int64_t rate, double arrived, int64_t queuedMs) {
    return LinkWindow{.fragments = 40, .arrivedShare = arrived, .allArrivedShare = arrived, .on = Rendition::Low,
                      .rate = rate, .carried = static_cast<int64_t>(static_cast<double>(rate) * arrived),
                      .measured = true, .reports = true, .sound = static_cast<int64_t>(kSound * share),
                      .wire = 1.09, .queuedMs = queuedMs, .sent = rate};
}

// A window of the smaller picture at `rate`, with `sent` (copies that fill the link up included;
// 0: the rate), beside the sound sent at `share`.
LinkWindow withSent(double share, int64_t rate, int64_t sent, double arrived, int64_t queuedMs) {
    LinkWindow w = window(share, rate, arrived, queuedMs);
    w.sent = sent;
    return w;
}

TEST(SoundShare, ALinkItsSoundOverfillsAtThePicturesFloorIsSentWhatItCarries) {
    struct Case {
        const char* what;
        double share;
        LinkWindow w;
        bool filled;
        double bar;  // LinkJudge::lossBar
        double least, most;  // the share after it
    };
    LinkWindow onFull = window(1, 8000000, 1, 0);
    onFull.on = Rendition::Full;
    LinkWindow twice = window(0.4, kLowestLowBitrate, 0.5, 90);
    twice.twice = true;
    LinkWindow unmeasured = window(0.4, kLowestLowBitrate, 0.5, 90);
    unmeasured.measured = false;
    const Case cases[] = {
        {"the full picture", 0.4, onFull, false, 0.03, 1, 1},
        // A 1 Mbit/s link offered the picture's floor and all the sound, as recorded: the picture
        // lost 26 % (its queue, full from the start, never seen empty), the sound 78 % of its
        // packets. A share of it arrives whole.
        {"1 Mbit/s, all the sound", 1, window(1, kLowestLowBitrate, 0.741, 13), false, 0.072, kMostThinnedShare,
         kMostThinnedShare},
        // A link that the sound overfills a little keeps all of it: as much arrives whole so.
        {"the picture lost 15 %", 1, window(1, kLowestLowBitrate, 0.85, 90), false, 0.05, 1, 1},
        {"a queue building, all the sound, nothing lost", 1, window(1, kLowestLowBitrate, 1, 60), false, 0.03, 1, 1},
        {"a queue building, nothing lost", 0.4, window(0.4, kLowestLowBitrate, 1, 60), false, 0.03, 0.34, 0.34},
        {"loss beyond the bar, no queue", 0.4, window(0.4, kLowestLowBitrate, 0.9, 0), false, 0.05, 0.3, 0.32},
        {"never below the least", 0.22, window(0.22, kLowestLowBitrate, 0.6, 90), false, 0.03, kLeastSoundShare,
         kLeastSoundShare},
        {"room: raised", 0.3, window(0.3, kLowestLowBitrate, 1, 0), false, 0.03, 0.34, 0.34},
        {"room: raised no further than a share", 0.38, window(0.38, kLowestLowBitrate, 1, 5), false, 0.03,
         kMostThinnedShare, kMostThinnedShare},
        // What it loses at random (learnt) is no sign of a full link, nor of room lacking.
        {"10 % lost at random", 0.3, window(0.3, kLowestLowBitrate, 0.9, 0), false, 0.16, 0.34, 0.34},
        {"a queue neither long nor gone", 0.4, window(0.4, kLowestLowBitrate, 1, 30), false, 0.03, 0.4, 0.4},
        // The picture gives way first: above its floor the sound is not cut.
        {"above the picture's floor", 1, window(1, 400000, 0.6, 90), false, 0.03, 1, 1},
        {"above the picture's floor, a share", 0.4, window(0.4, 400000, 0.6, 90), false, 0.03, 0.4, 0.4},
        // Filled up to see: where it carried room for more than a share, all of it again.
        {"filled, room for all", 0.4, withSent(0.4, kLowestLowBitrate, 700000, 1, 0), true, 0.03, 1, 1},
        {"filled, little room", 0.4, withSent(0.4, kLowestLowBitrate, 250000, 1, 0), true, 0.03, 0.4, 0.4},
        // Room for 60 % of it: sent all of it, less of it would arrive whole than now.
        {"filled, room for more than a share", 0.4, withSent(0.4, kLowestLowBitrate, 420000, 1, 0), true, 0.03, 0.4,
         0.4},
        {"filled, overfilled", 0.4, withSent(0.4, kLowestLowBitrate, 700000, 0.7, 90), true, 0.03, 0.4, 0.4},
        {"the picture twice", 0.4, twice, false, 0.03, 0.4, 0.4},
        {"not measured", 0.4, unmeasured, false, 0.03, 0.4, 0.4},
    };
    for (const Case& c : cases) {
        const double after = soundShareAfter(c.share, c.w, c.filled, c.bar);
        EXPECT_GE(after, c.least - 1e-9) << c.what;
        EXPECT_LE(after, c.most + 1e-9) << c.what;
    }
}

}  // namespace
}  // namespace qn::host
