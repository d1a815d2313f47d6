// How much of its sound a guest's link is sent, window by window.
#include "streaming/host/media/sound_share.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "streaming/host/media/link_rate.h"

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
    constexpr int64_t kNow = 100000;
    struct Case {
        const char* what;
        SoundShare before;
        LinkWindow w;
        bool filled;
        double bar;  // LinkJudge::lossBar
        double least, most;  // the share after it
        bool probing = false;  // after it
    };
    const SoundShare all{.windowsAtFloor = kSettledAtFloorWindows};
    const auto share = [](double s) { return SoundShare{.share = s, .thinned = s, .probeAfterMs = kNow + 1}; };
    const auto due = [](double s) { return SoundShare{.share = s, .thinned = s, .probeAfterMs = kNow}; };
    const SoundShare probing{.share = 1, .thinned = 0.35, .probing = true, .probeWaitMs = 4000};
    LinkWindow onFull = window(1, 8000000, 1, 0);
    onFull.on = Rendition::Full;
    LinkWindow twice = window(0.4, kLowestLowBitrate, 0.5, 90);
    twice.twice = true;
    LinkWindow unmeasured = window(0.4, kLowestLowBitrate, 0.5, 90);
    unmeasured.measured = false;
    const Case cases[] = {
        {"the full picture", share(0.4), onFull, false, 0.03, 1, 1},
        // A 1 Mbit/s link offered the picture's floor and all the sound, as recorded: the picture
        // lost 26 % (its queue, full from the start, never seen empty), the sound 78 % of its
        // packets. A share of it arrives whole.
        {"1 Mbit/s, all the sound", all, window(1, kLowestLowBitrate, 0.741, 13), false, 0.072, kMostThinnedShare,
         kMostThinnedShare},
        // One that just fell loses as much while the picture comes down and its queue drains.
        {"1 Mbit/s, the picture just came down", SoundShare{.windowsAtFloor = kSettledAtFloorWindows - 1},
         window(1, kLowestLowBitrate, 0.6, 90), false, 0.072, 1, 1},
        // A link that the sound overfills a little keeps all of it: as much arrives whole so.
        {"the picture lost 15 %", all, window(1, kLowestLowBitrate, 0.85, 90), false, 0.05, 1, 1},
        {"a queue building, all the sound, nothing lost", all, window(1, kLowestLowBitrate, 1, 60), false, 0.03, 1, 1},
        {"a queue building, nothing lost", share(0.4), window(0.4, kLowestLowBitrate, 1, 60), false, 0.03, 0.34, 0.34},
        {"loss beyond the bar, no queue", share(0.4), window(0.4, kLowestLowBitrate, 0.9, 0), false, 0.05, 0.3, 0.32},
        {"never below the least", share(0.22), window(0.22, kLowestLowBitrate, 0.6, 90), false, 0.03, kLeastSoundShare,
         kLeastSoundShare},
        {"room: raised", share(0.3), window(0.3, kLowestLowBitrate, 1, 0), false, 0.03, 0.34, 0.34},
        {"room: raised no further than a share", share(0.38), window(0.38, kLowestLowBitrate, 1, 5), false, 0.03,
         kMostThinnedShare, kMostThinnedShare},
        // Now and then all of it for a window, to see whether the link cleared.
        {"room, and a look due", due(0.3), window(0.3, kLowestLowBitrate, 1, 0), false, 0.03, 1, 1, true},
        {"the look overfilled it", probing, window(1, kLowestLowBitrate, 0.9, 80), false, 0.03, 0.35, 0.35},
        {"the look lost more than any noise", probing, window(1, kLowestLowBitrate, 0.7, 0), false, 0.03, 0.35, 0.35},
        {"the look showed it carries it", probing, window(1, kLowestLowBitrate, 1, 5), false, 0.03, 1, 1},
        // What it loses at random (learnt) is no sign of a full link, nor of room lacking.
        {"10 % lost at random", share(0.3), window(0.3, kLowestLowBitrate, 0.9, 0), false, 0.16, 0.34, 0.34},
        {"a queue neither long nor gone", share(0.4), window(0.4, kLowestLowBitrate, 1, 30), false, 0.03, 0.4, 0.4},
        {"a queue neither long nor gone, a look due", due(0.4), window(0.4, kLowestLowBitrate, 1, 30), false, 0.03,
         0.4, 0.4},
        // The picture gives way first: above its floor the sound is not cut.
        {"above the picture's floor", all, window(1, 400000, 0.6, 90), false, 0.03, 1, 1},
        {"above the picture's floor, a share", share(0.4), window(0.4, 400000, 0.6, 90), false, 0.03, 0.4, 0.4},
        // Filled up to see: where it carried room for most of it, all of it again.
        {"filled, room for all", share(0.4), withSent(0.4, kLowestLowBitrate, 700000, 1, 0), true, 0.03, 1, 1},
        {"filled, little room", share(0.4), withSent(0.4, kLowestLowBitrate, 250000, 1, 0), true, 0.03, 0.4, 0.4},
        {"filled, room for more than a share", share(0.4), withSent(0.4, kLowestLowBitrate, 420000, 1, 0), true, 0.03,
         0.4, 0.4},
        {"filled, overfilled", share(0.4), withSent(0.4, kLowestLowBitrate, 700000, 0.7, 90), true, 0.03, 0.4, 0.4},
        {"the picture twice", share(0.4), twice, false, 0.03, 0.4, 0.4},
        {"not measured", share(0.4), unmeasured, false, 0.03, 0.4, 0.4},
    };
    for (const Case& c : cases) {
        SoundShare after = c.before;
        followSound(after, c.w, c.filled, c.bar, kNow);
        EXPECT_GE(after.share, c.least - 1e-9) << c.what;
        EXPECT_LE(after.share, c.most + 1e-9) << c.what;
        EXPECT_EQ(after.probing, c.probing) << c.what;
    }
}

// On a link that stays too slow for its sound, the looks at all of it come ever further apart;
// one that shows the link carries it keeps all of it.
TEST(SoundShare, LooksAtAllOfTheSoundBackOffWhileTheLinkStaysSlow) {
    SoundShare sound;
    int64_t now = 0;
    for (int w = 0; w <= kSettledAtFloorWindows; ++w) {
        followSound(sound, window(1, kLowestLowBitrate, 0.7, 0), false, 0.03, now += kLinkWindowMs);
    }
    ASSERT_EQ(sound.share, kMostThinnedShare);
    std::vector<int64_t> looks;
    while (now < 60000) {
        now += kLinkWindowMs;
        const bool look = sound.share >= 1;
        if (look) looks.push_back(now);
        // The share fits; all of it overfills the link.
        followSound(sound, look ? window(1, kLowestLowBitrate, 0.7, 90) : window(sound.share, kLowestLowBitrate, 1, 0),
                    false, 0.03, now);
    }
    ASSERT_GE(looks.size(), 4u);
    for (size_t i = 1; i < looks.size(); ++i) {
        EXPECT_GE(looks[i] - looks[i - 1], std::min(kLongestSoundProbeMs, kFirstSoundProbeMs << i)) << i;
    }
    // The link cleared: the next look keeps all of it.
    while (sound.share < 1) {
        now += kLinkWindowMs;
        followSound(sound, window(sound.share, kLowestLowBitrate, 1, 0), false, 0.03, now);
    }
    followSound(sound, window(1, kLowestLowBitrate, 1, 0), false, 0.03, now + kLinkWindowMs);
    EXPECT_TRUE(sound.all());
}

}  // namespace
}  // namespace qn::host
