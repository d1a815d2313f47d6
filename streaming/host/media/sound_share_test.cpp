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
    // All of the smaller sound: the most a link its sound overfills is sent.
    constexpr double s = kMostThinnedShare;
    const SoundShare probing{.share = 1, .thinned = 0.25, .probing = true, .probeWaitMs = 4000};
    LinkWindow onFull = window(1, 8000000, 1, 0);
    onFull.on = Rendition::Full;
    LinkWindow twice = window(s, kLowestLowBitrate, 0.5, 90);
    twice.twice = true;
    LinkWindow unmeasured = window(s, kLowestLowBitrate, 0.5, 90);
    unmeasured.measured = false;
    const Case cases[] = {
        {"the full picture", share(s), onFull, false, 0.03, 1, 1},
        // A 1 Mbit/s link offered the picture's floor and all the sound, as recorded: the picture
        // lost 26 % (its queue, full from the start, never seen empty), the sound 78 % of its
        // packets. It gets the smaller sound.
        {"1 Mbit/s, all the sound", all, window(1, kLowestLowBitrate, 0.741, 13), false, 0.072, s, s},
        // One that just fell loses as much while the picture comes down and its queue drains.
        {"1 Mbit/s, the picture just came down", SoundShare{.windowsAtFloor = kSettledAtFloorWindows - 1},
         window(1, kLowestLowBitrate, 0.6, 90), false, 0.072, 1, 1},
        // A link that the sound overfills a little keeps all of it: as much arrives whole so.
        {"the picture lost 15 %", all, window(1, kLowestLowBitrate, 0.85, 90), false, 0.05, 1, 1},
        {"a queue building, all the sound, nothing lost", all, window(1, kLowestLowBitrate, 1, 60), false, 0.03, 1, 1},
        {"a queue building, nothing lost", share(s), window(s, kLowestLowBitrate, 1, 60), false, 0.03,
         s * kSoundShareCut, s * kSoundShareCut},
        // What the link carried beside the picture, less a margin.
        {"loss beyond the bar, no queue", share(s), window(s, kLowestLowBitrate, 0.9, 0), false, 0.05, 0.2, 0.21},
        {"never below the least", share(0.22), window(0.22, kLowestLowBitrate, 0.6, 90), false, 0.03, kLeastSoundShare,
         kLeastSoundShare},
        {"room: raised", share(0.2), window(0.2, kLowestLowBitrate, 1, 0), false, 0.03, 0.24, 0.24},
        {"room: raised no further than all of the smaller sound", share(s - 0.02), window(s - 0.02, kLowestLowBitrate, 1, 5),
         false, 0.03, s, s},
        // Now and then all of it for a window, to see whether the link cleared.
        {"room, and a look due", due(0.2), window(0.2, kLowestLowBitrate, 1, 0), false, 0.03, 1, 1, true},
        {"the look overfilled it", probing, window(1, kLowestLowBitrate, 0.9, 80), false, 0.03, 0.25, 0.25},
        {"the look lost more than any noise", probing, window(1, kLowestLowBitrate, 0.7, 0), false, 0.03, 0.25, 0.25},
        {"the look showed it carries it", probing, window(1, kLowestLowBitrate, 1, 5), false, 0.03, 1, 1},
        // What it loses at random (learnt) is no sign of a full link, nor of room lacking.
        {"10 % lost at random", share(0.2), window(0.2, kLowestLowBitrate, 0.9, 0), false, 0.16, 0.24, 0.24},
        {"a queue neither long nor gone", share(s), window(s, kLowestLowBitrate, 1, 30), false, 0.03, s, s},
        {"a queue neither long nor gone, a look due", due(s), window(s, kLowestLowBitrate, 1, 30), false, 0.03, s, s},
        // The picture gives way first: above its floor the sound is not cut.
        {"above the picture's floor", all, window(1, 400000, 0.6, 90), false, 0.03, 1, 1},
        {"above the picture's floor, a share", share(s), window(s, 400000, 0.6, 90), false, 0.03, s, s},
        // Filled up to see: where it carried room for most of it, all of it again.
        {"filled, room for all", share(s), withSent(s, kLowestLowBitrate, 900000, 1, 0), true, 0.03, 1, 1},
        {"filled, little room", share(s), withSent(s, kLowestLowBitrate, 250000, 1, 0), true, 0.03, s, s},
        {"filled, room for more than the smaller sound", share(s), withSent(s, kLowestLowBitrate, 420000, 1, 0), true,
         0.03, s, s},
        {"filled, overfilled", share(s), withSent(s, kLowestLowBitrate, 900000, 0.7, 90), true, 0.03, s, s},
        {"the picture twice", share(s), twice, false, 0.03, s, s},
        {"not measured", share(s), unmeasured, false, 0.03, s, s},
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
