// The rule that decides what each guest's link gets, played window by window against links of
// known kinds: loss at a constant share whatever the rate (a noisy radio) against loss that
// follows the rate (a link slower than the picture), and links that change. The host's own
// judging (link_judging.h) judges the guest, as it does beside each picture sent.
#include "streaming/host/media/link_judging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "streaming/host/host_record.h"
#include "streaming/host/media/link_rate.h"
#include "streaming/host/media/sound_share.h"
#include "streaming/net/video_messages.h"

namespace qn::host {
namespace {

constexpr int32_t kFull = 8000000;
// How often the guest's link is looked at: the host judges after every picture, and a window of
// a guest is over at the first look past its end.
constexpr int64_t kStepMs = kLinkWindowMs;

// A link at one moment: the share of what it is sent that it loses at a rate.
struct Link {
    double randomLoss = 0;  // lost whatever the rate
    int64_t capacity = 0;  // bit/s it carries; 0: any rate
    int64_t sound = 0;  // bit/s of sound the guest gets besides, over the same link
    // Non-zero: what it loses at random is drawn fragment by fragment (seeded by this), so each
    // window loses more or less than the share, as a real link's does.
    uint32_t seed = 0;
    // Of the picture at `rate` and the sound beside it, the share lost: a full link drops from
    // both alike.
    double lossAt(int64_t rate) const {
        const double offered = static_cast<double>(rate + sound);
        const double carried = capacity > 0 ? std::min(1.0, static_cast<double>(capacity) / offered) : 1.0;
        return 1.0 - (1.0 - randomLoss) * carried;
    }
};

// One guest played through the host's judging: each step it is sent the picture its link gets (a
// move lands at the next step's keyframe), loses what its link loses, and says so as a guest does.
struct Played {
    Rendition on = Rendition::Full;
    int movesToLow = 0, movesToFull = 0;
    int64_t lowRate = 0;  // at the end; 0 when off
    int64_t firstLowRate = 0;  // the smaller picture's rate when it was first made
    int64_t highestLowRate = 0;  // once the link is as at the end
    int windowsOnLow = 0, lossyWindows = 0;  // of those, and of them losing beyond what repair takes
    double lostOnLow = 0;  // of those on the lower rendition, the share lost beyond the link's own loss, summed
    int64_t backOnFullAtMs = -1;  // the first window back on the full picture after the link cleared
    int movesToLowBefore = 0;  // before settledAfterMs
    int raisesPastCeiling = 0;  // windows that raised the smaller picture past its guest's ceiling
    int64_t lastOnLowAtMs = -1;  // the last window on the smaller picture
    double noise = 0;  // what its link was learnt to lose at any rate, at the end
    // From settledAfterMs: of the sound recorded, the share that arrived whole (a packet crosses in
    // two pieces, each lost as the link loses), and the least share of it the link was sent.
    double soundWhole = 0;
    double leastSoundShare = 1;
};

uint64_t bytesIn(int64_t rate, int64_t ms) {
    return static_cast<uint64_t>(rate * ms / 8000);
}

// The sound a guest on a recorded link got beside its picture, as its link carries it.
constexpr int64_t kRecordedSound = 1605600;

// A window of a guest beside its sound, measured, as the host judged it (`wire`: what its link
// carried for each bit of the picture; `pictures` 0: not recorded).
LinkWindow recordedWindow(Rendition on, int64_t rate, int64_t sent, int64_t carried, double arrived, double allArrived,
                          uint64_t fragments, uint64_t pictures, int64_t queuedMs, int64_t spanMs, double wire) {
    return LinkWindow{.fragments = fragments, .pictures = pictures, .arrivedShare = arrived,
                      .allArrivedShare = allArrived, .on = on, .rate = rate, .carried = carried, .measured = true,
                      .reports = true, .sound = kRecordedSound, .wire = wire, .queuedMs = queuedMs, .spanMs = spanMs,
                      .sent = sent, .fullRate = kFull};
}

// A guest's window on the full picture while its link was cut both ways (nothing came back), and
// one while its link carried a tenth of what it was sent: a moment without word, and a slow link.
const LinkWindow kCutWindow{.stalled = true, .silent = true, .on = Rendition::Full, .rate = kFull, .reports = true};
const LinkWindow kCongestedWindow{.fragments = 400, .arrivedShare = 0.1, .allArrivedShare = 0.1,
                                  .on = Rendition::Full, .rate = kFull, .carried = 800000, .measured = true,
                                  .reports = true, .fullRate = kFull};

// A recorded guest's first two windows (ms, window): at the rate the smaller picture had for its
// TCP picture it is tried on the full picture, which its link does not carry, and moved back down.
void triedOnTheFullPictureAndMovedDown(LinkJudge& judge, const std::pair<int64_t, LinkWindow>& onLow,
                                       const std::pair<int64_t, LinkWindow>& onFull) {
    ASSERT_EQ(judge.judge(onLow.second, onLow.first).move, Rendition::Full);
    ASSERT_EQ(judge.judge(onFull.second, onFull.first).move, Rendition::Low);
}

// A guest that joins as a guest does: its picture comes over TCP until its UDP picture is shown to
// reach it (its path proven), and over UDP from then on.
struct Join {
    int64_t udpShownAtMs = -1;  // -1: it takes UDP from the start
    bool tcpFallsBehind = false;  // its TCP connection falls behind meanwhile
    int64_t soundHeardAtMs = 0;  // when the host hears of its sound subscription (the first ones lost)
    // Meanwhile the sound server holds the recording up: no sound goes out to anyone.
    int64_t soundHeldFromMs = 0, soundHeldToMs = 0;
};

// `lowUses`: the most the smaller picture uses of its rate (a small picture needs little); 0: all.
// `reports`: the guest says what arrived, as a guest does now (an older one asks only).
Played play(const std::function<Link(int64_t ms)>& linkAt, int64_t untilMs, int64_t settledAfterMs = 0,
            bool tcp = false, int64_t lowUses = 0, bool reports = true, Join join = {}) {
    Host host;
    host.media.measuredBitrate = kFull;
    Played played;
    MutexLock lock(host.media.clientsMutex);
    // The guest's sound, over UDP, when its link carries any.
    const bool takesSound = linkAt(0).sound > 0;
    if (takesSound && join.soundHeardAtMs <= 0) host.media.audioSubscribers["10.77.0.2:47999"].ip = "10.77.0.2";
    // A UDP subscriber, or a TCP viewer, of a guest on the LAN.
    VideoSubscriber* subscriber = nullptr;
    VideoViewer* viewer = nullptr;
    if (tcp) {
        host.media.videoViewers.push_back(VideoViewer{nullptr, "10.77.0.2", false});
        viewer = &host.media.videoViewers.back();
    } else {
        subscriber = &host.media.videoSubscribers["10.77.0.2:47998"];
        subscriber->ip = "10.77.0.2";
        subscriber->keyOwner = "device guest";  // it carried its device's key
    }
    ReceiverLink& link = tcp ? viewer->link : subscriber->link;
    VideoViewer* tcpBeside = nullptr;  // the joining guest's TCP picture
    if (!tcp && join.udpShownAtMs >= 0) {
        host.media.videoViewers.push_back(VideoViewer{nullptr, "10.77.0.2", false});
        tcpBeside = &host.media.videoViewers.back();
        subscriber->pauseTcp = true;  // it says it takes UDP; its path is not proven yet
    }
    net::ArrivalReport said;  // what the guest says arrived, since it subscribed
    std::mt19937 draw(linkAt(0).seed);
    int movesToFull = 0;
    for (int64_t now = 0; now < untilMs; now += kStepMs) {
        // Every step starts at a keyframe of either rendition.
        const auto frameId = static_cast<uint32_t>(now / 16);
        if (tcp) {
            landMove(*viewer, now);
        } else {
            landMove(*subscriber, frameId, now);
        }
        if (tcpBeside != nullptr) {
            landMove(*tcpBeside, now);
            if (now < join.udpShownAtMs) {
                // One that falls behind carries next to nothing (a TCP connection on a link that
                // loses a tenth with 200 ms each way carried 0-600 kbit/s of 8).
                tcpBeside->link.fellBehind = join.tcpFallsBehind;
                if (!join.tcpFallsBehind) {
                    tcpBeside->link.written +=
                        bytesIn(link.on == Rendition::Full ? kFull : host.media.lowRate.bitrate, kStepMs);
                }
            } else if (!subscriber->pausesTcp()) {
                // It asks for the fragment held back from it: its path delivers.
                subscriber->record.sent(frameId, 2, 2 * net::kFragmentPayloadSize, 0, now);
                subscriber->record.ask(net::RepairRequest{frameId, false, {0}},
                                       {net::kFragmentPayloadSize, net::kFragmentPayloadSize});
            }
        }
        const int32_t lowBitrate = host.media.lowRate.bitrate;
        const int64_t rate = link.on == Rendition::Full ? kFull : lowBitrate;
        const int64_t used = link.on == Rendition::Low && lowUses > 0 ? std::min(rate, lowUses) : rate;
        // Copies fill the link up to padTo besides the picture.
        const int64_t offered = link.on == Rendition::Low ? std::max(used, link.padTo) : used;
        // The encoder's measure of the smaller picture, while it is encoded.
        host.media.lowMeasuredBitrate =
            lowBitrate > 0 && lowUses > 0 ? std::min<int64_t>(lowBitrate, lowUses) : lowBitrate;
        if (takesSound && join.soundHeardAtMs > 0 && now >= join.soundHeardAtMs) {
            host.media.audioSubscribers["10.77.0.2:47999"].ip = "10.77.0.2";
        }
        // Of the sound, the share its link is sent.
        Link state = linkAt(now);
        if (now >= join.soundHeldFromMs && now < join.soundHeldToMs) state.sound = 0;
        const double soundShare = tcp ? 1.0 : subscriber->sound.share;
        state.sound = static_cast<int64_t>(static_cast<double>(state.sound) * soundShare);
        const double expected = state.lossAt(offered);
        double loss = expected;
        if (state.seed != 0) {
            const uint64_t stepFragments = std::max<uint64_t>(1, bytesIn(offered, kStepMs) / net::kFragmentPayloadSize);
            std::binomial_distribution<uint64_t> lost(stepFragments, expected);
            loss = static_cast<double>(lost(draw)) / static_cast<double>(stepFragments);
        }
        if (state.sound > 0) host.media.soundSentMs = now + kStepMs;
        if (tcp) {
            // TCP knows no share: its connection falls behind or it does not, and writes what the
            // link carries.
            link.fellBehind = link.fellBehind || loss > 0.01;
            link.written += bytesIn(static_cast<int64_t>(static_cast<double>(offered) * (1 - loss)), kStepMs);
        } else {
            // A guest whose link brings few whole pictures waits for keyframes, asks for those,
            // and repairs little else: it asks again for little, and for keyframes twice a window.
            const bool stalled = expected - state.randomLoss > 0.3;
            const uint64_t fragments = bytesIn(used, kStepMs) / net::kFragmentPayloadSize;
            subscriber->loss.sentFrame(frameId, fragments, false);
            subscriber->loss.countLost(
                frameId, static_cast<uint64_t>(std::llround(static_cast<double>(fragments) * (stalled ? 0.04 : loss))));
            if (stalled) link.keyframeAsks += 2;
            link.paddedBytes += static_cast<int64_t>(bytesIn(offered - used, kStepMs));
            if (reports) {
                // The window's pictures as one frame of its fragments, then the copies; the guest
                // says what of them arrived, and puts pictures together unless it stalls.
                // Its last frame went out just before the report: a LAN's round trip.
                subscriber->arrivals.sentFrame(frameId, fragments, bytesIn(used, kStepMs), now + kStepMs - 20);
                subscriber->arrivals.sentAgain(bytesIn(offered - used, kStepMs));
                said.bytes += static_cast<uint32_t>(static_cast<double>(bytesIn(used, kStepMs)) * (1 - loss));
                said.repairBytes +=
                    static_cast<uint32_t>(static_cast<double>(bytesIn(offered - used, kStepMs)) * (1 - loss));
                said.pictures += stalled ? 0 : 30;
                said.newestFrame = frameId;
                said.newestIndex = static_cast<uint16_t>(fragments - 1);
                subscriber->arrivals.report(said, now + kStepMs);
            }
        }
        const int32_t ceilingBefore = link.lowCeiling;
        judgeLinks(host, kFull, now + kStepMs);
        played.raisesPastCeiling +=
            link.on == Rendition::Low && ceilingBefore > 0 && host.media.lowRate.bitrate > std::max(ceilingBefore, lowBitrate);
        if (played.firstLowRate == 0) played.firstLowRate = host.media.lowRate.bitrate;
        if (link.moving == Rendition::Low) ++played.movesToLow;
        if (link.moving == Rendition::Low && now < settledAfterMs) ++played.movesToLowBefore;
        if (link.on == Rendition::Low) played.lastOnLowAtMs = now;
        if (link.moving == Rendition::Full) ++movesToFull;
        if (now >= settledAfterMs) {
            played.soundWhole += soundShare * (1 - loss) * (1 - loss);
            played.leastSoundShare = std::min(played.leastSoundShare, soundShare);
            played.highestLowRate = std::max<int64_t>(played.highestLowRate, host.media.lowRate.bitrate);
            if (link.on == Rendition::Low) {
                ++played.windowsOnLow;
                played.lossyWindows += host.media.lowRate.bitrate > kLowestLowBitrate && loss > state.randomLoss + 0.1;
                played.lostOnLow += loss - state.randomLoss;
            }
        }
        if (now >= settledAfterMs && played.backOnFullAtMs < 0 && link.on == Rendition::Full && settledAfterMs > 0) {
            played.backOnFullAtMs = now;
        }
    }
    played.on = link.on;
    played.noise = link.judge.noise();
    if (untilMs > settledAfterMs) played.soundWhole /= static_cast<double>((untilMs - settledAfterMs) / kStepMs);
    played.lowRate = host.media.lowRate.bitrate;
    played.movesToFull = movesToFull;
    return played;
}

TEST(LinkJudging, LossThatDoesNotFollowTheRateKeepsTheFullPictureAndASlowLinkGetsWhatItCarries) {
    struct Case {
        const char* name;
        Link link;
        Rendition endsOn;
        int mostMovesToLow;
        int64_t lowAtMost;  // the lower rendition's rate at the end, when it ends there
    };
    const Case cases[] = {
        {"clean", {0, 0}, Rendition::Full, 0, 0},
        {"2 % at random", {0.02, 0}, Rendition::Full, 0, 0},
        {"10 % at random", {0.10, 0}, Rendition::Full, 1, 0},
        {"30 % at random", {0.30, 0}, Rendition::Full, 1, 0},
        {"a link of 6 Mbit/s", {0, 6000000}, Rendition::Low, 1, 6000000},
        {"a link of 4 Mbit/s", {0, 4000000}, Rendition::Low, 1, 4000000},
        {"a link of 4 Mbit/s losing 10 % besides", {0.10, 4000000}, Rendition::Low, 1, 4000000},
        {"a link of 1 Mbit/s", {0, 1000000}, Rendition::Low, 1, 1000000},
        {"a link of 300 kbit/s", {0, 300000}, Rendition::Low, 1, 300000},
        {"a link of 150 kbit/s: the lowest rate", {0, 150000}, Rendition::Low, 1, kLowestLowBitrate},
        // Found end to end: a guest that got nothing whole asked for little, and a guess from what
        // it asked said its link carried 7 Mbit/s: it was moved up, and lost 95 %. What arrived
        // says what the link carries, and no guest is moved up on a link not seen to carry it.
        {"a link of 3 Mbit/s losing 5 % besides", {0.05, 3000000}, Rendition::Low, 1, 3000000},
        // Found end to end: the smaller picture beside the sound overfilled a 2 Mbit/s link for
        // good. What the link carries beside the sound is the picture's.
        {"a link of 2 Mbit/s carrying 1.55 Mbit/s of sound", {0, 2000000, 1550000}, Rendition::Low, 1, 450000},
    };
    for (const Case& c : cases) {
        const Played played = play([&](int64_t) { return c.link; }, 60000, 30000);
        EXPECT_EQ(played.on, c.endsOn) << c.name;
        EXPECT_LE(played.movesToLow, c.mostMovesToLow) << c.name;
        EXPECT_EQ(played.movesToFull, c.endsOn == Rendition::Low ? 0 : played.movesToLow) << c.name;
        // What a link loses at random is learnt as about that, not as the least of the windows that
        // showed it (found end to end: 7 % learnt of 10 %, and windows above it moved the guest).
        if (c.link.capacity == 0) EXPECT_NEAR(played.noise, std::min(c.link.randomLoss, kMostNoise), 0.03) << c.name;
        if (c.endsOn == Rendition::Low) {
            // It starts near what the link was seen to carry of the picture, not far below it.
            const int64_t budget = std::min<int64_t>(c.link.capacity - c.link.sound, kFull / 2);
            EXPECT_GE(played.firstLowRate, std::max<int64_t>(kLowestLowBitrate, budget * 6 / 10)) << c.name;
            EXPECT_LE(played.firstLowRate, std::max<int64_t>(kLowestLowBitrate, budget)) << c.name;
            // Its rate probes a step past what the link carries now and then, and falls back.
            EXPECT_GT(played.windowsOnLow, 50) << c.name;
            EXPECT_LE(played.lossyWindows * 4, played.windowsOnLow) << c.name;
            // It takes what the link carries: its rate goes up to near the link's (a step past it
            // before each cut), not down to the floor.
            EXPECT_GE(played.highestLowRate, std::min<int64_t>(c.lowAtMost, kLowestLowBitrate * 2) * 8 / 10) << c.name;
            EXPECT_LE(played.highestLowRate, std::max<int64_t>(c.lowAtMost * 3 / 2, kLowestLowBitrate)) << c.name;
        } else {
            EXPECT_EQ(played.lowRate, 0) << c.name;
        }
    }
}

// Found end to end in a whole run of the tests: a guest on a 3 Mbit/s link losing 5 % was moved to
// the smaller picture by a window judged as though it got no sound (its sound subscription had not
// come yet, or the sound server was held up), so the smaller picture started at 2.3 Mbit/s beside
// 1.6 Mbit/s of sound, and the guest showed nothing for 3.7 s. It starts beside its sound.
TEST(LinkJudging, AGuestWhoseSoundTheHostHasNotHeardOfYetIsJudgedBesideIt) {
    constexpr int64_t kSound = 1605600, kCapacity = 3000000;
    struct Case {
        const char* name;
        Join join;
    };
    const Case cases[] = {
        {"its sound subscription heard of at once", {}},
        {"its first sound subscriptions lost on the way", {.soundHeardAtMs = 2500}},
        {"the sound server held up as it moves", {.soundHeldFromMs = 500, .soundHeldToMs = 1500}},
    };
    for (const Case& c : cases) {
        const Played played =
            play([&](int64_t) { return Link{0.05, kCapacity, kSound, 5}; }, 20000, 10000, false, 0, true, c.join);
        EXPECT_GT(played.firstLowRate, 0) << c.name;
        // Near what the link carries beside the sound (the fault: a third past it and more).
        EXPECT_LE(played.firstLowRate, (kCapacity - kSound) * 11 / 10) << c.name;
        EXPECT_EQ(played.on, Rendition::Low) << c.name;
        std::printf("%s: the smaller picture started at %lld kbit/s\n", c.name,
                    static_cast<long long>(played.firstLowRate / 1000));
    }
}

// Found end to end: on a 2 Mbit/s link the smaller picture went at 0.5-1.0 Mbit/s beside the sound
// (1.55 Mbit/s), so the link ran full for good and a third of the sound was lost. The picture gets
// what the link carries beside the sound: once settled, the link loses next to nothing, only
// while it is filled up now and then to see whether it carries more.
TEST(LinkJudging, ASlowLinksSoundIsInItsBudget) {
    constexpr int64_t kSound = 1550000;
    for (const int64_t capacity : {1800000, 2000000, 3000000, 4000000}) {
        const Played played = play([&](int64_t) { return Link{0, capacity, kSound}; }, 60000, 30000);
        EXPECT_EQ(played.on, Rendition::Low) << capacity;
        EXPECT_LE(played.highestLowRate, capacity - kSound) << capacity;
        ASSERT_GT(played.windowsOnLow, 0) << capacity;
        EXPECT_LE(played.lostOnLow / played.windowsOnLow, 0.01) << capacity;
    }
}

TEST(LinkJudging, AGuestIsBackOnTheFullPictureSoonAfterItsLinkClears) {
    struct Case {
        const char* name;
        Link before;
        bool tcp;
        int64_t lowUses;
        bool reports = true;
        double lossAfter = 0;  // what it loses at random once it has cleared
    };
    const Case cases[] = {
        {"a link of 4 Mbit/s", {0, 4000000}, false, 0},
        {"a link of 1 Mbit/s losing 10 % besides", {0.10, 1000000}, false, 0},
        {"a link of 2 Mbit/s beside 1.55 Mbit/s of sound", {0, 2000000, 1550000}, false, 0},
        {"a TCP connection of 3 Mbit/s", {0, 3000000}, true, 0},
        {"an older guest, which says nothing of what arrived, on a link of 4 Mbit/s", {0, 4000000}, false, 0, false},
        // Found end to end: the smaller picture used 1 Mbit/s whatever its rate, its rate rose
        // unhindered, and the guest went back to the full picture its link could not carry.
        {"a link of 4 Mbit/s, the smaller picture using 1 Mbit/s", {0, 4000000}, false, 1000000},
        // At the smaller picture's lowest rate a cut lowers nothing, so loss there never showed
        // itself to be noise: a link that then lost a tenth at random held its guest there for good.
        {"a link of 150 kbit/s, then losing 10 % at random", {0, 150000}, false, 0, true, 0.10},
        // Found end to end with a tenth lost at random: the fill that looks a step past what the
        // link carried went only where it lost no more than the clean window before it, which
        // loses more or less than a tenth by chance as well: half the looks stopped there and
        // waited 6 s, and the guest came back to the full picture 37 s after it joined.
        {"a link of 1 Mbit/s losing 10 % at random, window by window (1)", {0.10, 1000000, 0, 1}, false, 0, true, 0.10},
        {"a link of 1 Mbit/s losing 10 % at random, window by window (2)", {0.10, 1000000, 0, 2}, false, 0, true, 0.10},
        {"a link of 1 Mbit/s losing 10 % at random, window by window (3)", {0.10, 1000000, 0, 3}, false, 0, true, 0.10},
        {"a link of 1 Mbit/s losing 10 % at random, window by window (4)", {0.10, 1000000, 0, 4}, false, 0, true, 0.10},
    };
    for (const Case& c : cases) {
        // The link is slow for 40 s (so every wait has grown to its longest), then clear.
        const int64_t clearedAt = 40000;
        const Played played = play([&](int64_t ms) { return ms < clearedAt ? c.before : Link{c.lossAfter, 0, c.before.sound, c.before.seed}; },
                                   80000, clearedAt, c.tcp, c.lowUses, c.reports);
        // While the link was slow the guest stayed on the smaller picture.
        const Played slow =
            play([&](int64_t) { return c.before; }, clearedAt, clearedAt / 2, c.tcp, c.lowUses, c.reports);
        EXPECT_EQ(slow.on, Rendition::Low) << c.name;
        EXPECT_GT(slow.windowsOnLow, 35) << c.name;
        EXPECT_EQ(played.on, Rendition::Full) << c.name;
        ASSERT_GE(played.backOnFullAtMs, clearedAt) << c.name;
        EXPECT_LE(played.backOnFullAtMs - clearedAt, 15000) << c.name;
        std::printf("%s: back on the full picture %.1f s after it cleared\n", c.name,
                    static_cast<double>(played.backOnFullAtMs - clearedAt) / 1000);
        EXPECT_EQ(played.lowRate, 0) << c.name;  // nobody left on it: no longer encoded
    }
}

// Found end to end: a guest on a 2 Mbit/s link beside 1.6 Mbit/s of its sound, judged by its TCP
// connection alone, got a smaller picture that used 106-241 kbit/s of its rate. The connection
// kept up every window (the picture used far less than it was given), so each window raised the
// rate past its ceiling: 200 -> 762 kbit/s in 3 s, on towards the full rate, until the picture
// grew busier, overfilled the link and most of the sound was lost. A raise past the ceiling shows
// what the link carries only where the picture uses its rate; one that does is raised, lost at the
// link's rate and was cut as before.
TEST(LinkJudging, ATcpViewersSmallerPictureIsRaisedPastItsCeilingOnlyWhereItUsesItsRate) {
    struct Case {
        const char* name;
        Link link;
        int64_t lowUses;  // 0: all of its rate
        bool raisedPast;  // its rate is raised past its ceiling now and then
    };
    const Case cases[] = {
        {"using 150 kbit/s beside 1.55 Mbit/s of sound", {0, 2000000, 1550000}, 150000, false},
        {"using 300 kbit/s on a link of 2 Mbit/s", {0, 2000000}, 300000, false},
        {"using its rate beside 1.55 Mbit/s of sound", {0, 2000000, 1550000}, 0, true},
        {"using its rate on a link of 2 Mbit/s", {0, 2000000}, 0, true},
    };
    for (const Case& c : cases) {
        const Played played = play([&](int64_t) { return c.link; }, 40000, 10000, true, c.lowUses);
        std::printf("%s: raised past its ceiling %d times, at most %lld kbit/s\n", c.name, played.raisesPastCeiling,
                    static_cast<long long>(played.highestLowRate / 1000));
        EXPECT_EQ(played.on, Rendition::Low) << c.name;
        EXPECT_EQ(played.raisesPastCeiling > 0, c.raisedPast) << c.name;
        if (!c.raisedPast) EXPECT_LE(played.highestLowRate, played.firstLowRate * 5 / 4) << c.name;
    }
}

// Found with the host's threads at ordinary priority, on a 2 Mbit/s link beside the sound: a guest's
// TCP picture fell behind ("it carried 136 kbit/s") and got the smaller picture at its floor; its
// UDP picture, shown to reach it, was not taken for 7 s, and all that while the TCP connection kept
// up on what the system's buffer took in, so each window raised the smaller picture past its
// ceiling: 200 -> 953 kbit/s, which the UDP picture then got, losing a third of it, and the sound
// beside it more than half for 2 s. While its guest starts its UDP picture, the connection raises
// nothing past its ceiling.
TEST(LinkJudging, ATcpPictureBesideItsStartingUdpOneRaisesNothingPastItsCeiling) {
    Host host;
    host.media.measuredBitrate = kFull;
    MutexLock lock(host.media.clientsMutex);
    host.media.videoViewers.push_back(VideoViewer{nullptr, "10.77.0.2", false});
    VideoViewer& viewer = host.media.videoViewers.back();
    VideoSubscriber& subscriber = host.media.videoSubscribers["10.77.0.2:47998"];
    subscriber.ip = "10.77.0.2";
    subscriber.keyOwner = "device guest";  // shown to be its device's, not yet taken
    judgeLinks(host, kFull, 0);
    viewer.link.fellBehind = true;
    viewer.link.written = bytesIn(2 * 136000, kTcpLinkWindowMs);
    judgeLinks(host, kFull, kTcpLinkWindowMs);
    ASSERT_EQ(viewer.link.moving, Rendition::Low);
    const int32_t ceiling = viewer.link.lowCeiling;
    ASSERT_GT(ceiling, 0);
    int32_t highest = 0;
    for (int64_t now = 2 * kTcpLinkWindowMs; now <= 8000; now += kTcpLinkWindowMs) {
        landMove(viewer, now);
        viewer.link.written = bytesIn(host.media.lowRate.bitrate, kTcpLinkWindowMs);
        host.media.lowMeasuredBitrate = host.media.lowRate.bitrate;
        judgeLinks(host, kFull, now);
        highest = std::max(highest, host.media.lowRate.bitrate);
    }
    EXPECT_EQ(viewer.link.on, Rendition::Low);
    EXPECT_LE(highest, ceiling);
}

// Found end to end with a guest joining on a link that lost 10 % at random with 200 ms each way:
// while it still took its picture over TCP, its UDP picture beside it was judged (on a link that
// carried the picture twice, where no move down can be checked), and it was moved to the smaller
// picture and cut again and again for loss that was noise; or its TCP connection, which gives up
// on such a link, took it down. It was on the full picture again only after 30-40 s, or never.
// Only the UDP picture it takes is judged by what it loses, and a guest taken down by its TCP
// connection is back on the full picture once its UDP picture shows that loss to be noise.
// Found again beside a busy thread per core: taken down by its TCP connection, the guest's first
// window over UDP (15 fragments at the smaller picture's lowest rate) lost 30 %, which marked its
// link slow; every window after lost a tenth there, was cut for it at a rate no cut lowers, and
// it stayed on the smaller picture for good.
TEST(LinkJudging, AJoiningGuestIsJudgedByItsUdpPictureOnlyOnceItTakesIt) {
    constexpr int64_t kShownAt = 3000;
    struct Case {
        const char* name;
        bool tcpFallsBehind;
        int64_t burstUntilMs;  // its first windows over UDP lose 30 % until then
    };
    const Case cases[] = {
        {"its TCP connection keeping up", false, 0},
        {"its TCP connection falling behind", true, 0},
        {"its TCP connection falling behind, its first window over UDP losing a third", true, kShownAt + 1500},
    };
    for (const Case& c : cases) {
        const Played played =
            play([&](int64_t ms) { return Link{ms < c.burstUntilMs ? 0.30 : 0.10, 0}; }, 40000, kShownAt, false, 0,
                 true, Join{kShownAt, c.tcpFallsBehind});
        // Nothing its UDP picture lost moves it while it takes TCP: only TCP falling behind does.
        EXPECT_EQ(played.movesToLowBefore, c.tcpFallsBehind ? 1 : 0) << c.name;
        EXPECT_LE(played.movesToLow, 2) << c.name;
        EXPECT_EQ(played.on, Rendition::Full) << c.name;
        EXPECT_LE(played.lastOnLowAtMs - kShownAt, 15000) << c.name;
        std::printf("%s: on the full picture for good %.1f s after its UDP picture was shown\n", c.name,
                    static_cast<double>(std::max<int64_t>(0, played.lastOnLowAtMs + kStepMs - kShownAt)) / 1000);
    }
    // Found end to end with a tenth lost at random and 200 ms each way: the TCP picture fell behind,
    // its first window over UDP at the smaller picture's lowest rate lost 5 % of 29 fragments, and
    // the try of the full picture that followed lost 10 % of 400. Taken for a loss that grew with
    // the rate, it marked the link slow, the next windows cut the smaller picture twice before one
    // could show that the loss stayed, and the guest was back on the full picture only 37 s later.
    // Here the loss is drawn fragment by fragment, so each window loses more or less than a tenth.
    for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u}) {
        const Played played =
            play([&](int64_t) { return Link{0.10, 0, 0, seed}; }, 60000, kShownAt, false, 0, true, Join{kShownAt, true});
        EXPECT_EQ(played.on, Rendition::Full) << seed;
        EXPECT_LE(played.windowsOnLow * kStepMs, 5000) << seed;
    }
}

// Found joining on a 1 Mbit/s link, too slow for the guest's sound alone (1.6 Mbit/s): its sound
// overfills the link at any picture rate, so the picture lost about as much at the smaller
// picture's lowest rate as at twice it, which was taken for loss at any rate; the guest was tried
// on the full picture about every 6 s, lost nearly all of it, and was moved straight back, its
// pictures cut off each time. The windows below are that guest's, as the host judged them. A link
// that carried far less than the full picture is not tried on it again for loss that merely did
// not grow at the lowest rates, only once it carries more than it did then. One that loses a
// tenth at random beside its sound is tried, and keeps the full picture.
// Found joining on a 1 Mbit/s link: the sound alone (1.6 Mbit/s on the wire) overfilled it, and
// with the picture at its floor beside it, 13-23 % of its packets arrived whole (each crosses in
// two pieces, and a full link drops either). Sent only the share its link carries, the sound
// arrives whole as far as the link goes; where the link carries most of it, carries all of it
// again, or loses at random whatever it is sent, it gets all of it.
TEST(LinkJudging, ALinkItsSoundAloneOverfillsIsSentWhatItCarriesOfItWhole) {
    constexpr int64_t kSound = 1605600;
    struct Case {
        const char* what;
        std::function<Link(int64_t ms)> link;
        double leastWhole;  // of the sound, over the last 30 s
        double leastShare;  // the least share of it sent then
    };
    // Beside the picture's floor a 1 Mbit/s link carries about half the sound: all of it sent, a
    // full link loses 44 % of each piece, and 31 % of the packets arrive whole.
    const Case cases[] = {
        {"1 Mbit/s", [](int64_t) { return Link{0, 1000000, kSound}; }, kMostThinnedShare * 0.9, 0},
        // Two thirds of it fit: sent all of it, more arrives whole than a share would bring.
        {"1.4 Mbit/s", [](int64_t) { return Link{0, 1400000, kSound}; }, 0.55, 1},
        // Its link clears after 30 s: all the sound again, for good.
        {"1 Mbit/s, then clear", [](int64_t ms) { return Link{0, ms < 30000 ? 1000000 : 0, kSound}; }, 0.99, 1},
        // What a link loses at random it loses whatever it is sent: the sound is not thinned for it.
        {"10 % lost at random", [](int64_t) { return Link{0.10, 0, kSound, 7}; }, 0.78, 1},
    };
    for (const Case& c : cases) {
        const Played played = play(c.link, 90000, 60000);
        EXPECT_GE(played.soundWhole, c.leastWhole) << c.what;
        EXPECT_GE(played.leastSoundShare, c.leastShare) << c.what;
    }
}

TEST(LinkJudging, ALinkTooSlowForItsSoundIsNotTriedOnTheFullPictureAgainAndAgain) {
    constexpr int64_t kSound = 1605600;
    const auto window = [&](Rendition on, uint64_t fragments, double arrived, double allArrived, int64_t carried,
                            int64_t sent) {
        return LinkWindow{.fragments = fragments, .arrivedShare = arrived, .allArrivedShare = allArrived, .on = on,
                          .rate = on == Rendition::Full ? kFull : kLowestLowBitrate, .carried = carried,
                          .measured = true, .reports = true, .sound = kSound, .sent = sent, .fullRate = kFull};
    };
    const LinkWindow onFull = window(Rendition::Full, 314, 0.052, 0.045, 579820, 12755542);
    const LinkWindow filled = window(Rendition::Low, 40, 0.812, 0.737, 271299, 367953);
    const LinkWindow onLow[] = {
        window(Rendition::Low, 80, 0.823, 0.296, 224046, 757776), window(Rendition::Low, 38, 0.703, 0.717, 190359, 265662),
        window(Rendition::Low, 15, 0.582, 0.540, 213424, 395590), window(Rendition::Low, 42, 0.699, 0.601, 196666, 327000),
        window(Rendition::Low, 17, 0.509, 0.668, 220696, 330268), window(Rendition::Low, 14, 0.709, 0.931, 199168, 213821),
    };
    const LinkWindow cleared = window(Rendition::Low, 30, 1, 1, 200000, 200000);
    LinkJudge judge;
    int64_t now = 0;
    ASSERT_EQ(judge.judge(window(Rendition::Full, 324, 0.038, 0.036, 379004, 10494829), now += kLinkWindowMs).move,
              Rendition::Low);
    Rendition on = Rendition::Low;
    int64_t padTo = 0;
    int triesOfFull = 0;
    int64_t backAtMs = -1;
    for (size_t i = 0; now < 90000 && backAtMs < 0; ++i) {
        LinkWindow w = on == Rendition::Full ? onFull : padTo > 0 ? filled : onLow[i % std::size(onLow)];
        // At 60 s the link clears: it carries whatever it is filled up to.
        if (now >= 60000 && on == Rendition::Low) {
            w = cleared;
            w.carried = w.sent = std::max<int64_t>(kLowestLowBitrate, padTo);
        }
        const LinkAsk ask = judge.judge(w, now += kLinkWindowMs);
        padTo = ask.padTo;
        if (ask.move) on = *ask.move;
        if (ask.move == Rendition::Full && now < 60000) ++triesOfFull;
        if (ask.move == Rendition::Full && now >= 60000) backAtMs = now;
    }
    EXPECT_EQ(triesOfFull, 0);
    ASSERT_GE(backAtMs, 60000);
    EXPECT_LE(backAtMs - 60000, 15000);
    // What it loses there is taken as the picture's own: the smaller picture is not cut for it
    // window after window.
    EXPECT_GT(judge.noise(), 0.2);

    for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
        const Played lossy = play([&](int64_t) { return Link{0.10, 0, kSound, seed}; }, 60000);
        EXPECT_EQ(lossy.on, Rendition::Full) << seed;
        EXPECT_LE(lossy.windowsOnLow * kStepMs, 5000) << seed;
    }

    // Found again joining on a 1 Mbit/s link, twice. Taken down by its TCP picture, a guest's UDP
    // picture never had a window on the full picture to say what its link carried there, and at the
    // lowest rates it lost 41 % of 15 fragments and then 33 % of 18 filled up to twice that rate, each
    // within what chance lets a window so small stray from a quarter: taken for noise, it was tried on
    // the full picture. Loss beyond the most noise is none, however few fragments showed it. And one
    // moved down for what it lost of the full picture (carrying 288 kbit/s of it), its queue
    // draining as it was filled to twice the lowest rate, carried 289 kbit/s there and was tried on
    // the full picture for it: what a short window carries strays, and a try needs the link seen to
    // carry a fill's step more. Their windows as the host judged them (ms, window).
    const auto at = [](Rendition on, int64_t sent, int64_t carried, double share, double arrived, double allArrived,
                       uint64_t fragments, uint64_t pictures, int64_t queuedMs, int64_t spanMs) {
        LinkWindow w = recordedWindow(on, on == Rendition::Full ? kFull : kLowestLowBitrate, sent, carried, arrived,
                                      allArrived, fragments, pictures, queuedMs, spanMs, 1.09);
        w.share = share;
        return w;
    };
    const std::vector<std::pair<int64_t, LinkWindow>> recordedJoins[] = {
        {{5174747, at(Rendition::Low, 167766, 64077, 0, 0.382, 0.382, 15, 15, 51, 267)},
         {5175006, at(Rendition::Low, 173908, 111477, 0.067, 0.641, 0.641, 15, 14, 42, 259)},
         {5175263, at(Rendition::Low, 254777, 143282, 0, 0.593, 0.562, 15, 15, 40, 257)},
         {5175521, at(Rendition::Low, 209254, 140392, 0, 0.692, 0.671, 18, 14, 40, 258)}},
        {{7781855, at(Rendition::Full, 5862785, 288475, 0, 0.049, 0.049, 183, 13, 30, 260)},
         {7784681, at(Rendition::Low, 227088, 174368, 0.123, 0.821, 0.768, 73, 70, 72, 1390)},
         {7786066, at(Rendition::Low, 224858, 184592, 0.108, 0.821, 0.821, 74, 72, 76, 1385)},
         {7787477, at(Rendition::Low, 212626, 184992, 0.125, 0.889, 0.870, 72, 70, 90, 1411)},
         {7787741, at(Rendition::Low, 203058, 136666, 0.231, 0.590, 0.673, 13, 12, 63, 264)},
         {7788011, at(Rendition::Low, 260052, 151111, 0.462, 0.560, 0.581, 13, 13, 75, 270)},
         {7789420, at(Rendition::Low, 215006, 175124, 0.250, 0.821, 0.815, 73, 70, 71, 1409)},
         {7789827, at(Rendition::Low, 179082, 126458, 0.190, 0.737, 0.706, 21, 20, 72, 407)},
         {7791222, at(Rendition::Low, 229446, 180151, 0.139, 0.861, 0.785, 72, 69, 70, 1395)},
         {7792473, at(Rendition::Low, 231035, 160753, 0.190, 0.747, 0.696, 63, 61, 29, 1251)},
         {7792975, at(Rendition::Low, 316761, 288968, 0, 1, 0.912, 36, 25, 22, 502)}},
    };
    for (const auto& recorded : recordedJoins) {
        LinkJudge taken;
        bool checked = false;
        for (const auto& [ms, w] : recorded) {
            const LinkAsk ask = taken.judge(w, ms);
            checked = checked || ask.padTo > 0;
            if (w.on == Rendition::Low) EXPECT_NE(ask.move, Rendition::Full) << ms;
        }
        EXPECT_TRUE(checked) << recorded.front().first;  // filled up to twice the lowest rate to see
        EXPECT_TRUE(taken.slowSeen()) << recorded.front().first;
    }
}

// Found joining on a 1 or 2 Mbit/s link beside the guest's sound, in 15 of 16 joins: the guest's TCP
// picture fell behind at once ("it carried 0 kbit/s") and was moved to the smaller picture, its UDP
// picture went along, and as soon as that was judged on its own it was tried on the full picture
// ("its own link was not seen to carry less since it last carried it"): 3-11 Mbit/s into its link
// for a window, the sound beside it lost. What one of a guest's pictures learnt of their link counts
// for the other: taken down by its TCP picture, its UDP picture goes back to the full one only once
// its own windows show the link carries it, or that what it loses there does not grow with the
// rate, as on a link that loses a tenth at random, where TCP falls behind too.
TEST(LinkJudging, WhatAGuestsTcpPictureFoundOfItsLinkCountsForItsUdpPicture) {
    constexpr int64_t kSound = 1550000;
    struct Case {
        const char* name;
        Link link;
        bool backOnFull;
    };
    const Case cases[] = {
        {"a link of 2 Mbit/s", {0, 2000000, kSound}, false},
        {"a link of 1 Mbit/s", {0, 1000000, kSound}, false},
        {"a link of 3 Mbit/s", {0, 3000000, kSound}, false},
        {"a link losing a tenth at random (1)", {0.10, 0, kSound, 1}, true},
        {"a link losing a tenth at random (2)", {0.10, 0, kSound, 2}, true},
        {"a link losing a tenth at random (3)", {0.10, 0, kSound, 3}, true},
    };
    constexpr int64_t kShownAt = 3000;
    for (const Case& c : cases) {
        const Played played =
            play([&](int64_t) { return c.link; }, 40000, kShownAt, false, 0, true, Join{kShownAt, true});
        EXPECT_EQ(played.movesToLowBefore, 1) << c.name;  // its TCP picture took it along
        if (c.backOnFull) {
            EXPECT_EQ(played.on, Rendition::Full) << c.name;
            EXPECT_LE(played.lastOnLowAtMs - kShownAt, 15000) << c.name;
        } else {
            EXPECT_EQ(played.movesToFull, 0) << c.name;
            EXPECT_EQ(played.on, Rendition::Low) << c.name;
        }
    }
}

// Found on two busy cores, joining on a 2 Mbit/s link beside the sound: the guest's TCP picture fell
// behind on the full picture having carried 1,348 kbit/s, and its windows cut the smaller picture to
// its lowest rate; the guest's UDP picture, which took that over, was filled to twice that rate,
// lost nothing, and was tried on the full picture ("what it lost at the smaller picture's lowest
// rate, 0 %, it lost at twice that rate too"): 9.9 Mbit/s into the link, 1 of it arriving, and the
// sound beside it lost. What the TCP connection carried as it fell short bounds what a fill must
// carry first, as what the full picture itself carried over UDP does.
TEST(LinkJudging, WhatATcpPictureCarriedAsItFellShortBoundsItsUdpPicturesTryOfTheFullOne) {
    struct Case {
        const char* name;
        int64_t written;  // bytes its TCP connection wrote in the window it fell behind
        bool triesFull;
    };
    const Case cases[] = {
        {"it carried 1,348 kbit/s", 1348000 / 8 * kTcpLinkWindowMs / 1000, false},
        {"it carried 240 kbit/s", 240000 / 8 * kTcpLinkWindowMs / 1000, true},
    };
    for (const Case& c : cases) {
        Host host;
        MutexLock lock(host.media.clientsMutex);
        host.media.videoViewers.push_back(VideoViewer{nullptr, "10.77.0.2", false});
        VideoViewer& viewer = host.media.videoViewers.back();
        int64_t now = 1000;
        judgeLinks(host, kFull, now);  // its window starts
        viewer.link.fellBehind = true;
        viewer.link.written = static_cast<uint64_t>(c.written);
        viewer.heardMs = now + 200;
        judgeLinks(host, kFull, now += kTcpLinkWindowMs);
        ASSERT_EQ(viewer.link.moving, Rendition::Low) << c.name;

        // The guest's UDP picture starts on the smaller picture at its lowest rate, with what the
        // TCP picture learnt; its windows as recorded: one, then a fill to twice the rate.
        ReceiverLink udp(true);
        udp.takeOver(viewer.link);
        now += 7000;
        ASSERT_EQ(udp.judge.judge(recordedWindow(Rendition::Low, 200000, 247987, 219338, 0.914, 0.884, 77, 0, 0, 500, 1.09),
                                  now += 500)
                      .padTo,
                  400000)
            << c.name;
        const LinkAsk filled =
            udp.judge.judge(recordedWindow(Rendition::Low, 200000, 349412, 361088, 1, 1, 38, 0, 0, 500, 1.09), now += 500);
        EXPECT_EQ(filled.move, c.triesFull ? std::optional(Rendition::Full) : std::nullopt) << c.name;
    }
}

// Found joining on a 3 Mbit/s link that lost 5 % besides, beside its sound: on the smaller picture
// its link was offered twice what crossed for 30 s. A cut from a window that lost half of its
// fragments, followed by one that lost 40 % of fewer, was within what two small windows stray by
// chance: the loss was taken for noise (a quarter, the most), the cut undone and the rate raised,
// and each window after that lost less than the noise excused. Loss beyond any noise is the link's
// overfill whatever a step showed: the cuts go on. A tenth lost at random still lowers nothing.
TEST(LinkJudging, ALinkOfferedTwiceWhatItCarriesIsCutWhateverItsWindowsStray) {
    constexpr int64_t kSound = 1605600;
    const auto window = [&](Rendition on, uint64_t fragments, double arrived, int64_t sent) {
        return LinkWindow{.fragments = fragments, .arrivedShare = arrived, .allArrivedShare = arrived, .on = on,
                          .rate = on == Rendition::Full ? kFull : 1000000,
                          .carried = static_cast<int64_t>(static_cast<double>(sent) * arrived), .measured = true,
                          .reports = true, .sound = kSound, .sent = sent, .fullRate = kFull};
    };
    LinkJudge judge;
    int64_t now = 0;
    ASSERT_EQ(judge.judge(window(Rendition::Full, 300, 0.19, 11000000), now += kLinkWindowMs).move, Rendition::Low);
    // Overfilled: half of a window lost; after a cut, 40 % of a smaller one.
    const LinkWindow overfilled = window(Rendition::Low, 110, 0.50, 1400000);
    const LinkWindow afterCut = window(Rendition::Low, 90, 0.60, 1000000);
    int cuts = 0, raises = 0;
    bool cutLast = false;
    for (int i = 0; i < 60; ++i) {
        const LinkAsk ask = judge.judge(cutLast ? afterCut : overfilled, now += kLinkWindowMs);
        EXPECT_FALSE(ask.move) << i;
        cuts += ask.lowStep < 0;
        raises += ask.lowStep > 0 || ask.undoCut;
        cutLast = ask.lowStep < 0;
    }
    EXPECT_EQ(raises, 0);
    EXPECT_GE(cuts, 20);
    EXPECT_LT(judge.noise(), 0.1);

    for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
        const Played lossy = play([&](int64_t) { return Link{0.10, 0, kSound, seed}; }, 60000);
        EXPECT_EQ(lossy.on, Rendition::Full) << seed;
        EXPECT_LE(lossy.windowsOnLow * kStepMs, 5000) << seed;
        const Played slow = play([&](int64_t) { return Link{0.05, 3000000, kSound, seed}; }, 60000, 30000);
        EXPECT_EQ(slow.on, Rendition::Low) << seed;
        ASSERT_GT(slow.windowsOnLow, 0) << seed;
        EXPECT_LE(slow.lostOnLow / slow.windowsOnLow, 0.03) << seed;
    }
}

// Found on a 2 Mbit/s link beside its sound (1.6 Mbit/s), windows as the host judged them: moved
// down to the smaller picture at its floor, the guest lost 2.5 % there with its queue full, and the
// cut asked lowered nothing. What was sent strays about the rate set (235 kbit/s, then 215-221), so
// the cut was taken to have lowered it, the loss that stayed (none of 32 fragments beside 2.5 % of
// 82) for noise, and the cut undone: that took away the ceiling the move had given the guest, and
// the smaller picture rose unchecked to 0.5-0.8 Mbit/s, its link offered more than it carries for
// seconds, and its sound lost 5-21 %. A cut that lowered nothing says nothing of noise.
TEST(LinkJudging, ACutThatLoweredNothingIsNoTestOfNoise) {
    constexpr int64_t kSound = 1605600;
    const auto window = [&](Rendition on, uint64_t fragments, double arrived, double allArrived, int64_t sent,
                            int64_t carried, int64_t queuedMs, double wire) {
        return LinkWindow{.fragments = fragments, .arrivedShare = arrived, .allArrivedShare = allArrived, .on = on,
                          .rate = on == Rendition::Full ? kFull : kLowestLowBitrate, .carried = carried,
                          .measured = true, .reports = true, .sound = kSound, .wire = wire, .queuedMs = queuedMs,
                          .sent = sent, .fullRate = kFull};
    };
    LinkJudge judge;
    int64_t now = 0;
    // On the smaller picture, its own link not yet seen slow: tried on the full one, which it loses.
    ASSERT_EQ(judge.judge(window(Rendition::Low, 31, 1, 1, 204335, 204335, 78, 1.099), now += kLinkWindowMs).move,
              Rendition::Full);
    const LinkAsk down =
        judge.judge(window(Rendition::Full, 279, 0.098, 0.108, 13271054, 1435270, 88, 1.036), now += kLinkWindowMs);
    ASSERT_EQ(down.move, Rendition::Low);
    // At the floor its queue is full: a cut is asked, which lowers nothing.
    ASSERT_LT(judge.judge(window(Rendition::Low, 82, 0.975, 0.973, 235004, 228570, 71, 1.098), now += kLinkWindowMs)
                  .lowStep,
              0);
    for (const LinkWindow& w : {window(Rendition::Low, 78, 1, 1, 220581, 220581, 8, 1.097),
                                window(Rendition::Low, 78, 1, 1, 215335, 215335, 4, 1.094),
                                window(Rendition::Low, 32, 1, 1, 220503, 220503, 3, 1.102)}) {
        const LinkAsk ask = judge.judge(w, now += kLinkWindowMs);
        EXPECT_FALSE(ask.undoCut);
        EXPECT_NE(ask.reason, LinkReason::Noise);
    }
    EXPECT_EQ(judge.noise(), 0);
}

// Recorded as a clean guest's link fell to 2 Mbit/s beside its sound (1.6 Mbit/s): the window that
// moved it down began before the fall, carried 4.5 Mbit/s and lost a fifth, so the smaller picture
// started at 3.3 Mbit/s; the next window cut it to 0.5 Mbit/s, still more than the link carries
// beside the sound, and the one after, 0.3 s later with seven tenths lost, could not cut again for
// 0.5 s; its next window came 1.2 s later. The sound lost a quarter of its first 5 s. And once at
// the smaller picture's floor, a window that lost a little there (its queue draining), filled to
// twice the floor, lost no more: the full picture was tried again 3 s after the fall, as neither
// window that lost far beyond any noise was of the full picture. A cut to what a window showed
// the link carries goes at once; what a link that fell carried while losing most of it, on either
// picture, is what a try of the full picture must see it carry more than; and a link whose queue
// is full is not filled to see.
TEST(LinkJudging, ALinkThatFallsIsCutToWhatItCarriesAtOnceAndNotTriedOnTheFullPictureSoon) {
    constexpr int64_t kSound = 1605600;
    LowRate low;
    const auto window = [&](Rendition on, uint64_t fragments, uint64_t pictures, double arrived, double allArrived,
                            int64_t carried, int64_t queuedMs, int64_t sent, double wire) {
        return LinkWindow{.fragments = fragments, .pictures = pictures, .arrivedShare = arrived,
                          .allArrivedShare = allArrived, .on = on, .rate = on == Rendition::Full ? kFull : low.bitrate,
                          .carried = carried, .measured = true, .reports = true, .sound = kSound, .wire = wire,
                          .queuedMs = queuedMs, .sent = sent, .fullRate = kFull};
    };
    LinkJudge judge;
    Rendition on = Rendition::Full;
    // What the host does with an ask: the smaller picture starts, and is cut, below what the
    // window showed the link carries of the picture.
    const auto judged = [&](const LinkWindow& w, int64_t ms) {
        const LinkAsk ask = judge.judge(w, ms);
        const int64_t budget = std::max<int64_t>(w.pictureBudget(), kLowestLowBitrate);
        if (ask.move == Rendition::Low && on == Rendition::Full) low.start(kFull, budget);
        if (ask.move) on = *ask.move;
        low.step(ask.lowStep, kFull, ms,
                 ask.cutToBudget ? static_cast<int64_t>(static_cast<double>(budget) * kLowStartOfCarried) : 0);
        return ask;
    };
    const int64_t fell = 100000;
    for (int64_t ms = fell - 2000; ms < fell; ms += kLinkWindowMs) {
        ASSERT_EQ(judged(window(Rendition::Full, 401, 28, 1, 1, 7385980, 0, 7385980, 1.036), ms), LinkAsk{});
    }
    ASSERT_EQ(judged(window(Rendition::Full, 403, 28, 0.781, 0.781, 4521431, 45, 5787268, 1.036), fell + 352).move,
              Rendition::Low);
    EXPECT_GT(low.bitrate, 3000000);
    // What was sent still holds the full picture's last pictures and their repairs.
    judged(window(Rendition::Low, 216, 20, 0.297, 0.177, 1743882, 0, 9858117, 1.036), fell + 772);
    judged(window(Rendition::Low, 55, 17, 0.272, 0.124, 1188773, 105, 9595706, 1.036), fell + 1074);
    EXPECT_EQ(low.bitrate, kLowestLowBitrate);
    // At the floor, its queue still full (found in another run): no fill to see, which would only
    // overfill it more.
    EXPECT_EQ(judged(window(Rendition::Low, 15, 15, 0.651, 0.264, 815498, 103, 3088000, 1.040), fell + 1330).padTo, 0);
    // Then its queue draining, then filled to twice the floor, then as it settles.
    const std::pair<int64_t, LinkWindow> atFloor[] = {
        {fell + 2225, window(Rendition::Low, 77, 76, 0.957, 0.445, 285882, 18, 641954, 1.057)},
        {fell + 2741, window(Rendition::Low, 37, 24, 1, 1, 338516, 30, 338516, 1.064)},
        {fell + 4081, window(Rendition::Low, 76, 75, 1, 1, 222036, 12, 222036, 1.091)},
        {fell + 5431, window(Rendition::Low, 75, 74, 1, 1, 189217, 15, 189217, 1.098)},
    };
    for (const auto& [ms, w] : atFloor) {
        LinkWindow at = w;
        at.rate = low.bitrate;
        EXPECT_NE(judged(at, ms).move, Rendition::Full) << ms - fell;
    }
    EXPECT_EQ(on, Rendition::Low);
}

// Recorded on a 2 Mbit/s link with a 100 ms queue beside the guest's sound (1.6 Mbit/s), settling
// on the smaller picture: its fills lost nothing while its queue took in what the link did not carry
// (30-37 ms of it), so each was taken to show the link carries all it was sent: 415 and 462 kbit/s
// of the picture, where it carries 359 beside the sound. The ceiling they left (0.85 of that, 353
// and 392 kbit/s) let the picture's rate rise past what the link carries, and its sound lost
// outside any fill until a cut came, seconds later. What the queue took in, the link did not carry.
TEST(LinkJudging, AFillsQueueIsNoPartOfWhatItsLinkCarries) {
    constexpr int64_t kLink = 2000000;
    constexpr double kWire = 1.1;
    const auto window = [](Rendition on, int64_t rate, int64_t sent, int64_t carried, double arrived,
                           double allArrived, uint64_t fragments, uint64_t pictures, int64_t queuedMs, int64_t spanMs) {
        return recordedWindow(on, rate, sent, carried, arrived, allArrived, fragments, pictures, queuedMs, spanMs,
                              kWire);
    };
    LinkJudge judge;
    ASSERT_NO_FATAL_FAILURE(triedOnTheFullPictureAndMovedDown(
        judge, {11510822, window(Rendition::Low, 762938, 857663, 746006, 0.877, 0.870, 56, 30, 10, 521)},
        {11511214, window(Rendition::Full, kFull, 14972137, 1214620, 0.070, 0.081, 342, 23, 14, 377)}));
    // Its windows on the smaller picture from then on, as judged (ms, window).
    const std::pair<int64_t, LinkWindow> recorded[] = {
        {11512496, window(Rendition::Low, 200000, 234629, 234629, 1, 1, 81, 73, 0, 1255)},
        {11513838, window(Rendition::Low, 200000, 202015, 202015, 1, 1, 76, 75, 0, 1342)},
        {11514358, window(Rendition::Low, 200000, 230611, 230611, 1, 1, 32, 30, 0, 520)},
        {11514873, window(Rendition::Low, 200000, 301593, 301593, 1, 1, 34, 29, 6, 515)},
        {11515387, window(Rendition::Low, 250000, 414940, 414940, 1, 1, 42, 29, 30, 514)},
        {11515894, window(Rendition::Low, 312500, 643200, 589005, 1, 0.916, 54, 29, 66, 507)},
        {11517215, window(Rendition::Low, 312500, 357700, 347990, 1, 0.973, 77, 75, 39, 1321)},
        {11518566, window(Rendition::Low, 352699, 336298, 336298, 1, 1, 75, 74, 7, 1351)},
        {11519894, window(Rendition::Low, 352699, 340721, 340721, 1, 1, 77, 76, 10, 1328)},
        {11520409, window(Rendition::Low, 352699, 393704, 393704, 1, 1, 32, 29, 8, 515)},
        {11520916, window(Rendition::Low, 352699, 451086, 461511, 1, 1, 40, 29, 37, 507)},
    };
    const auto beside = static_cast<int32_t>(static_cast<double>(kLink - kRecordedSound) / kWire);
    int shown = 0;
    int32_t highest = 0;
    for (const auto& [ms, w] : recorded) {
        const LinkAsk ask = judge.judge(w, ms);
        EXPECT_FALSE(ask.move) << ms;
        if (ask.carries <= 0) continue;
        ++shown;
        highest = std::max(highest, lowCeilingBelow(static_cast<double>(ask.carries)));
        EXPECT_LE(lowCeilingBelow(static_cast<double>(ask.carries)), beside) << ms << ": carries " << ask.carries;
    }
    // Its fills still show the link carries more than the smaller picture's lowest rate.
    EXPECT_GE(shown, 3);
    EXPECT_GT(highest, kLowestLowBitrate);
}

// Recorded on a 2 Mbit/s link with a 100 ms queue beside the guest's sound (1.6 Mbit/s), the smaller
// picture started as a window that moved a guest down once showed it: 564 kbit/s of the picture
// beside the sound, where the link carries 375. It started at 316 kbit/s under a ceiling of 384,
// at which the link's queue filled (51 and 66 ms) with nothing lost yet, and a cut was asked; the
// window after it, at the lower rate, lost nothing either, so the cut was taken to have left the
// loss as it was: noise. It was undone, the ceiling it set went with it, and the picture rose back
// to 384 kbit/s to fill the queue again, cut and undone every 7 s, its sound losing whatever the
// queue could not hold each time. Noise is never queued: a cut a queue asked for is no test of it.
TEST(LinkJudging, ACutForAFullQueueIsNoTestOfNoise) {
    LinkJudge judge;
    ASSERT_NO_FATAL_FAILURE(triedOnTheFullPictureAndMovedDown(
        judge, {23075440, recordedWindow(Rendition::Low, 250000, 253909, 253909, 1, 1, 28, 0, 2, 514, 1.078)},
        {23075718, recordedWindow(Rendition::Full, kFull, 6711442, 1352915, 0.201, 0.202, 230, 0, 34, 259, 1.036)}));
    // On the smaller picture from then on, each window as the host judged it, and when (ms).
    const std::pair<int64_t, LinkWindow> windows[] = {
        {23077019, recordedWindow(Rendition::Low, 315840, 297553, 283027, 0.981, 0.951, 80, 0, 0, 1274, 1.070)},
        {23078372, recordedWindow(Rendition::Low, 383520, 333546, 333546, 1, 1, 75, 0, 10, 1353, 1.055)},
        {23078882, recordedWindow(Rendition::Low, 383520, 378294, 391889, 1, 1, 30, 0, 36, 510, 1.059)},
        {23079389, recordedWindow(Rendition::Low, 383520, 460320, 487937, 1, 1, 35, 0, 45, 507, 1.054)},
        {23080885, recordedWindow(Rendition::Low, 383520, 337648, 322857, 1, 0.956, 69, 0, 28, 1496, 1.052)},
        {23082369, recordedWindow(Rendition::Low, 383520, 292588, 292588, 1, 1, 68, 0, 5, 1484, 1.052)},
        {23083707, recordedWindow(Rendition::Low, 383520, 360873, 360873, 1, 1, 76, 0, 7, 1338, 1.053)},
        {23084216, recordedWindow(Rendition::Low, 383520, 411717, 426086, 1, 1, 31, 0, 16, 509, 1.050)},
        {23084722, recordedWindow(Rendition::Low, 383520, 491102, 476677, 1, 0.971, 39, 0, 58, 506, 1.051)},
        {23086060, recordedWindow(Rendition::Low, 383520, 396726, 396726, 1, 1, 75, 0, 51, 1338, 1.053)},
        {23087430, recordedWindow(Rendition::Low, 268464, 292803, 292803, 1, 1, 73, 0, 1, 1370, 1.064)},
        {23088890, recordedWindow(Rendition::Low, 335580, 249566, 249566, 1, 1, 70, 0, 0, 1460, 1.064)},
        {23090249, recordedWindow(Rendition::Low, 383520, 359696, 359696, 1, 1, 74, 0, 4, 1359, 1.052)},
        {23091631, recordedWindow(Rendition::Low, 383520, 330240, 330240, 1, 1, 74, 0, 16, 1382, 1.053)},
        {23092147, recordedWindow(Rendition::Low, 383520, 388477, 403021, 1, 1, 30, 0, 33, 516, 1.051)},
        {23092660, recordedWindow(Rendition::Low, 383520, 491457, 476856, 1, 0.970, 36, 0, 52, 513, 1.051)},
        {23093993, recordedWindow(Rendition::Low, 383520, 383945, 383945, 1, 1, 76, 0, 66, 1333, 1.052)},
        {23095306, recordedWindow(Rendition::Low, 268464, 312445, 312445, 1, 1, 77, 0, 24, 1313, 1.065)},
        {23096634, recordedWindow(Rendition::Low, 335580, 313180, 313180, 1, 1, 76, 0, 7, 1328, 1.062)},
        {23097969, recordedWindow(Rendition::Low, 383520, 353716, 353716, 1, 1, 75, 0, 13, 1335, 1.053)},
    };
    // Its queue is cut where it filled, not where a fill of copies filled it.
    const std::set<int64_t> cutAt = {23086060, 23093993};
    for (const auto& [ms, w] : windows) {
        const LinkAsk ask = judge.judge(w, ms);
        EXPECT_FALSE(ask.move) << ms;
        EXPECT_EQ(ask.lowStep < 0, cutAt.count(ms) == 1) << ms;
        EXPECT_FALSE(ask.undoCut) << ms;
        EXPECT_NE(ask.reason, LinkReason::Noise) << ms;
    }
    EXPECT_EQ(judge.noise(), 0);
}

// Recorded on a 2 Mbit/s link beside the guest's sound (1.6 Mbit/s), each pair of windows as the
// host judged it: the smaller picture, over what the link carries beside the sound, lost a few
// percent and was cut; the window after the cut lost no more than a clean window of its size loses
// by chance (2.3 % of 77 fragments; nothing at all). Both were taken for loss that stayed: noise
// of 3.6 % and 2 % was learnt, the cut undone, and windows that lost as much again, the link
// overfilled, passed for that noise while the sound lost 11 % (the clean guest's none). Only loss
// that stayed beyond chance is noise.
TEST(LinkJudging, AStepAfterWhichNothingWasLostIsNoTestOfNoise) {
    struct Case {
        LinkWindow before, after;
    };
    const Case cases[] = {
        {recordedWindow(Rendition::Low, 544936, 573574, 540606, 0.953, 0.943, 91, 0, 12, 1300, 1.09),
         recordedWindow(Rendition::Low, 375213, 451608, 434435, 0.977, 0.962, 77, 0, 0, 1300, 1.09)},
        {recordedWindow(Rendition::Low, 338364, 395867, 381019, 0.961, 0.962, 75, 0, 20, 1300, 1.09),
         recordedWindow(Rendition::Low, 236854, 253648, 253648, 1, 1, 75, 0, 0, 1300, 1.09)},
    };
    for (const Case& c : cases) {
        LinkJudge judge;
        int64_t now = 0;
        ASSERT_EQ(judge.judge(kCongestedWindow, now += kLinkWindowMs).move, Rendition::Low);
        LinkWindow clean = c.before;
        clean.arrivedShare = clean.allArrivedShare = 1;
        clean.carried = clean.sent;
        ASSERT_EQ(judge.judge(clean, now += 1300).lowStep, 1) << c.before.rate;
        ASSERT_EQ(judge.judge(c.before, now += 1300).lowStep, -1) << c.before.rate;
        const LinkAsk after = judge.judge(c.after, now += 1300);
        EXPECT_FALSE(after.undoCut) << c.before.rate;
        EXPECT_NE(after.reason, LinkReason::Noise) << c.before.rate;
        EXPECT_EQ(judge.noise(), 0) << c.before.rate;
    }
    // So too where the window that lost was at the lowest rate, which no cut lowers: a fill to
    // twice that rate that lost nothing kept no loss to learn.
    LinkJudge judge;
    int64_t now = 0;
    ASSERT_EQ(judge.judge(kCongestedWindow, now += kLinkWindowMs).move, Rendition::Low);
    const auto lowest = [](int64_t sent, double arrived) {
        return recordedWindow(Rendition::Low, kLowestLowBitrate, sent,
                              static_cast<int64_t>(static_cast<double>(sent) * arrived), arrived, arrived, 75, 0, 5,
                              1300, 1.09);
    };
    ASSERT_EQ(judge.judge(lowest(200000, 1), now += 1300).lowStep, 1);
    ASSERT_EQ(judge.judge(lowest(200000, 0.96), now += 1300).padTo, 2 * kLowestLowBitrate);
    judge.judge(lowest(400000, 1), now += 1300);
    EXPECT_EQ(judge.noise(), 0);
}

// Found on two busy cores: the smaller picture at 425 kbit/s beside the sound on a 2 Mbit/s link
// carried 408 kbit/s of it, losing 2-4 % of each window of about 75 fragments, less than such a
// window may lose by chance, with no queue to show; the sound, two pieces a packet, lost about
// twice that (110 of 1,614 packets outside the fills), and the first cut came 20 s later. Loss that
// stays over the windows at one rate is congestion however little each window lost; the cut is
// judged by as many windows after it, pooled alike, so that a link that loses as much at random is
// not cut for it again and again.
TEST(LinkJudging, LossThatStaysBesideTheSoundIsCongestionHoweverLittleEachWindowLoses) {
    // A window at `rate` of which `arrived` arrived, its link's queue holding `queuedMs`.
    const auto window = [](int64_t rate, double arrived, int64_t queuedMs) {
        return recordedWindow(Rendition::Low, rate, rate, static_cast<int64_t>(static_cast<double>(rate) * arrived),
                              arrived, arrived, 78, 0, queuedMs, 1300, 1.09);
    };
    const double overfilled[] = {0.975, 0.97, 0.978, 0.972, 0.976, 0.971};
    struct Case {
        const char* name;
        double afterCut;  // what arrived of each window at the lower rate
        bool cut;  // whether the windows that lost a little are cut for it
        bool undone;  // whether the cut is undone, its loss learnt for what the link loses at any rate
        double cleanGuestsLost;  // what the guests on clean links lost meanwhile
    };
    const Case cases[] = {
        {"a link offered a little more than it carries", 1, true, false, 0},
        {"a link that loses 2.6 % at random", 0.974, true, true, 0},
        {"the host's own loss: the clean guests lost as much", 1, false, false, 0.03},
    };
    for (const Case& c : cases) {
        LinkJudge judge;
        int64_t now = 0;
        ASSERT_EQ(judge.judge(kCongestedWindow, now += kLinkWindowMs).move, Rendition::Low) << c.name;
        // A fill asked for now and then overfills the link (its queue holds the copies): its
        // window is judged apart.
        int64_t padTo = 0;
        const auto judged = [&](LinkWindow w) {
            if (padTo > 0) {
                LinkWindow fill = window(w.rate, 0.9, 60);
                fill.sent = padTo;
                fill.allArrivedShare = 0.85;
                padTo = 0;
                EXPECT_EQ(judge.judge(fill, now += 1300).lowStep, 0) << c.name;
            }
            w.cleanLost = c.cleanGuestsLost;
            w.cleanFragments = c.cleanGuestsLost > 0 ? 2000 : 0;
            const LinkAsk ask = judge.judge(w, now += 1300);
            padTo = ask.padTo;
            return ask;
        };
        std::optional<LinkAsk> cut;
        for (const double arrived : overfilled) {
            const LinkAsk ask = judged(window(425000, arrived, 15));
            if (ask.lowStep < 0) {
                cut = ask;
                break;
            }
        }
        EXPECT_EQ(cut.has_value(), c.cut) << c.name;
        if (!cut) continue;
        EXPECT_EQ(cut->reason, LinkReason::Stayed) << c.name;
        EXPECT_GE(cut->stayedWindows, 2) << c.name;
        EXPECT_LE(cut->stayedWindows, 3) << c.name;
        // At the lower rate: what the windows after the cut lose, pooled, says whether the loss
        // went with the rate (nothing moves the rate while they are pooled).
        bool undone = false;
        for (int i = 0; i < 8 && !undone; ++i) {
            const LinkAsk ask = judged(window(297500, c.afterCut, 5));
            if (c.undone) EXPECT_TRUE(ask.undoCut || ask == LinkAsk{}) << c.name;
            undone = ask.undoCut;
            if (undone) EXPECT_EQ(ask.reason, LinkReason::Noise) << c.name;
        }
        EXPECT_EQ(undone, c.undone) << c.name;
        if (c.undone) {
            EXPECT_NEAR(judge.noise(), 0.026, 0.005) << c.name;
            // What it loses at any rate is no congestion from now on.
            for (const double arrived : overfilled) {
                EXPECT_NE(judged(window(425000, arrived - 0.002, 15)).lowStep, -1) << c.name;
            }
        } else {
            EXPECT_EQ(judge.noise(), 0) << c.name;
        }
    }
    // Played on links of either kind beside the sound: one that loses 2.5 % at random learns it and
    // takes what it carries, and one that carries a little less than the smaller picture loses
    // next to nothing once settled.
    constexpr int64_t kSound = 1550000;
    for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
        const Played lossy = play([&](int64_t) { return Link{0.025, 2600000, kSound, seed}; }, 90000, 45000);
        EXPECT_EQ(lossy.on, Rendition::Low) << seed;
        EXPECT_GE(lossy.highestLowRate, (2600000 - kSound) * 6 / 10) << seed;
        EXPECT_GT(lossy.lowRate, kLowestLowBitrate) << seed;
    }
}

// Found beside a busy thread per core: a guest on a link that lost a tenth at random, moved to the
// smaller picture, lost less there by chance in a window of few fragments (5 % of 50 where the full
// picture's window lost 8 % of 400): the loss was taken to have fallen with the rate, its link to be
// slow, and it stayed on the smaller picture 30 s and more. Windows differ by chance, the more so
// the fewer fragments they hold, and a difference within that is none.
TEST(LinkJudging, WhatALinkLosesAtRandomIsNoiseWindowByWindow) {
    for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        const Played played = play([&](int64_t) { return Link{0.10, 0, 0, seed}; }, 60000, 0, false, 1000000);
        EXPECT_EQ(played.on, Rendition::Full) << seed;
        EXPECT_LE(played.windowsOnLow * kStepMs, 5000) << seed;
        EXPECT_NEAR(played.noise, 0.10, 0.03) << seed;
    }
}

TEST(LinkJudging, LossThatComesLaterIsJudgedAgain) {
    // A noisy link learns its noise; congestion on top of it still moves it down, and noise that
    // grows (not the rate's doing) moves it back.
    const Played congested = play([](int64_t ms) { return Link{0.10, ms < 20000 ? 0 : 3000000}; }, 40000);
    EXPECT_EQ(congested.on, Rendition::Low);
    EXPECT_LE(congested.lowRate, 3000000 * 5 / 4);  // a step past the link before each cut
    const Played noisier = play([](int64_t ms) { return Link{ms < 20000 ? 0.05 : 0.25, 0}; }, 40000);
    EXPECT_EQ(noisier.on, Rendition::Full);
    EXPECT_LE(noisier.movesToLow, 2);
    // Found under load: a guest that had learned a third of its fragments as noise stayed on the
    // full picture when its link slowed, stalled, asking for little but keyframes.
    const Played noisyThenSlow = play([](int64_t ms) { return Link{0.35, ms < 20000 ? 0 : 4000000}; }, 40000);
    EXPECT_EQ(noisyThenSlow.on, Rendition::Low);
    // On TCP every loss is congestion.
    const Played tcp = play([](int64_t) { return Link{0, 3000000}; }, 30000, 0, true);
    EXPECT_EQ(tcp.on, Rendition::Low);
}

// Found on a link losing a tenth at random with 200 ms each way, beside a busy thread per core: the
// host had learnt the loss as noise, then the guest put no picture together for 2-3 s while its
// pictures still arrived (a lost piece takes a round trip to come again, and its repair is lost now
// and then too); the stall moved it to the smaller picture and marked its link slow, and the check
// of that move weighed the stall as half lost against the tenth lost after it: "fell", so it stayed
// there (6 s here, 46 s of a minute once, its smaller picture cut four times more). A stall whose
// pictures arrive short by no more than the link loses at any rate, without a queue, lowers no
// rate; one with more loss moves the guest down, and the move is checked against what it lost.
TEST(LinkJudging, AStallOfALossyLongLinkLowersNoRate) {
    const auto full = [](double arrived, uint64_t fragments, int64_t queuedMs, bool stalled) {
        LinkWindow w = recordedWindow(Rendition::Full, kFull, 7000000, static_cast<int64_t>(7000000 * arrived),
                                      arrived, arrived, fragments, 26, queuedMs, 510, 1.036);
        w.stalled = stalled;
        return w;
    };
    // The recorded windows: the loss learnt (a move down for it, and back), then the stall.
    LinkJudge judge;
    int64_t now = 9136800;
    ASSERT_EQ(judge.judge(full(0.90, 350, 5, false), now += 500).move, std::nullopt);
    ASSERT_EQ(judge.judge(full(0.895, 360, 4, false), now += 500).move, Rendition::Low);
    LinkWindow low = recordedWindow(Rendition::Low, 4000000, 3900000, 3500000, 0.905, 0.9, 200, 28, 3, 517, 1.05);
    ASSERT_EQ(judge.judge(low, now += 1000).reason, LinkReason::Noise);
    for (const double arrived : {0.899, 0.931, 0.905, 0.88, 0.92}) EXPECT_EQ(judge.judge(full(arrived, 350, 6, false), now += 500), LinkAsk{});
    // Stalls that lost what the link loses, and (seen live, its loss barely learnt) a seventh.
    for (const double arrived : {0.892, 0.866}) {
        LinkJudge stalled = judge;
        EXPECT_EQ(stalled.judge(full(arrived, 409, 6, true), now + 500).move, std::nullopt) << arrived;
        EXPECT_FALSE(stalled.slowSeen()) << arrived;
    }
    // Its queue full, or far more lost: a stall of a link too slow, which moves it down as before.
    for (const auto& [arrived, queuedMs] : {std::pair{0.892, 90}, std::pair{0.5, 5}}) {
        LinkJudge slow = judge;
        EXPECT_EQ(slow.judge(full(arrived, 409, queuedMs, true), now + 500).move, Rendition::Low) << arrived;
    }
    // Stalled at its start, before the loss was learnt: judged by what it lost, it is moved down to
    // see whether that falls with the rate, and is back on the full picture as soon as the smaller
    // one loses as much.
    LinkJudge joining;
    now = 0;
    ASSERT_EQ(joining.judge(full(0.89, 380, 5, true), now += 500).move, std::nullopt);
    ASSERT_EQ(joining.judge(full(0.88, 380, 5, true), now += 500).move, Rendition::Low);
    EXPECT_EQ(joining.judge(low, now += 1000).move, Rendition::Full);
    EXPECT_FALSE(joining.slowSeen());
}

// Found joining through a tenth lost at random: moved down at once for 12 % lost of the full
// picture (7693 of 8767 kbit/s arrived), the guest's next window still carried mostly the full
// picture (7392 kbit/s sent, the smaller one set at 4000) and lost 5.5 % by chance. Taken for a
// window at the lower rate, that was loss that fell with the rate: the smaller picture was cut
// and the guest held there 8 s of its first minute. A step is judged by a window that reached the
// rate it set; one whose encoder never gets there, by a window that came down at least.
TEST(LinkJudging, AStepIsJudgedOnlyOnceItLanded) {
    const auto full = recordedWindow(Rendition::Full, kFull, 8767000, 7693000, 0.8775, 0.8775, 456, 30, 4, 500, 1.036);
    const auto low = [](int64_t sent, double arrived) {
        return recordedWindow(Rendition::Low, 4000000, sent, static_cast<int64_t>(static_cast<double>(sent) * arrived),
                              arrived, arrived, static_cast<uint64_t>(sent / 8 / 2 / 1200), 30, 4, 500, 1.05);
    };
    LinkJudge judge;
    int64_t now = 0;
    ASSERT_EQ(judge.judge(full, now += 500).move, Rendition::Low);
    EXPECT_EQ(judge.judge(low(7392000, 0.945), now += 500), LinkAsk{});
    EXPECT_FALSE(judge.slowSeen());
    const LinkAsk landed = judge.judge(low(4300000, 0.9), now += 500);
    EXPECT_EQ(landed.move, Rendition::Full);
    EXPECT_EQ(landed.reason, LinkReason::Noise);
    EXPECT_FALSE(judge.slowSeen());

    // An encoder that goes no lower than 6.5 Mbit/s: judged after the waits all the same.
    LinkJudge floored;
    now = 0;
    ASSERT_EQ(floored.judge(full, now += 500).move, Rendition::Low);
    LinkAsk last;
    for (int i = 0; i <= kMostVerifyWaits && !last.move; ++i) last = floored.judge(low(6500000, 0.9), now += 500);
    EXPECT_EQ(last.move, Rendition::Full);
    EXPECT_EQ(last.reason, LinkReason::Noise);

    // Found on two busy cores, beside the sound on a 2 Mbit/s link: the smaller picture cut from
    // 565 to 361 kbit/s for 6 % lost; the window after still went at 442 kbit/s, over what the link
    // carries beside the sound, and lost 5.9 %. Taken for a window at the lower rate, that was 6 %
    // of noise: the cut was undone, and windows that lost 10-13 % passed for that noise for 12 s
    // (292 of 1,612 packets of its sound lost). A cut has landed only near the rate it set.
    LinkJudge cut;
    now = 0;
    ASSERT_EQ(cut.judge(kCongestedWindow, now += kLinkWindowMs).move, Rendition::Low);
    ASSERT_EQ(cut.judge(recordedWindow(Rendition::Low, 565206, 580887, 542669, 0.940, 0.934, 94, 0, 19, 1300, 1.09),
                        now += 1300)
                  .lowStep,
              -1);
    const LinkAsk between =
        cut.judge(recordedWindow(Rendition::Low, 361722, 442765, 416924, 0.941, 0.942, 80, 0, 0, 1300, 1.09), now += 1300);
    EXPECT_FALSE(between.undoCut);
    EXPECT_NE(between.reason, LinkReason::Noise);
    const LinkAsk atTheCut =
        cut.judge(recordedWindow(Rendition::Low, 361722, 366200, 366200, 1, 1, 75, 0, 3, 1300, 1.09), now += 1300);
    EXPECT_FALSE(atTheCut.undoCut);
    EXPECT_EQ(cut.noise(), 0);
}

// A guest at 10.77.0.2 that takes its TCP picture while its UDP one starts: its subscription, with
// `keyOwner`'s key (empty: none), asked to take the picture, but none was seen to reach it yet.
std::pair<VideoViewer&, VideoSubscriber&> startingBesideTcp(Host& host, const std::string& keyOwner)
    QN_REQUIRES(host.media.clientsMutex) {
    host.media.videoViewers.push_back(VideoViewer{nullptr, "10.77.0.2", false});
    VideoSubscriber& starting = host.media.videoSubscribers["10.77.0.2:50001"];
    starting.ip = "10.77.0.2";
    starting.keyOwner = keyOwner;
    starting.pauseTcp = true;
    return {host.media.videoViewers.back(), starting};
}

// Found cutting a clean guest's link for 1.5-3.5 s: its TCP picture, which it took at the time,
// fell behind while nothing crossed ("it carried 0 kbit/s"), which the host took for a link too
// slow for the full picture; its UDP picture took that over and was held on the smaller one until
// a fill showed the link carries the full one, 5.6-7.3 s after the link was back. And a UDP
// picture moved down for a moment without a word left its paused TCP picture on the smaller one,
// on which the guest's next UDP picture started when the guest took TCP again for a while. A TCP
// connection not acknowledged all window long says nothing of the link's rate, and a paused TCP
// picture resumes on the smaller one only where its link was seen too slow for the full one.
// Found again joining on a 1 Mbit/s link beside a busy machine: the guest's UDP picture started
// beside its TCP one, at the full picture's rate, and their link lost the connection's segments so
// often that the kernel's retries backed off for seconds. Its windows were taken for a cut, though
// the guest's reports of its UDP picture came all along: the connection was never moved down, and
// was dropped after 10 s without an acknowledgement, which ended the guest's session. A word from
// the guest's own UDP picture is a word from its end too; one that anyone could send in its name is
// not.
TEST(LinkJudging, ACutSeenByTheTcpPictureIsNoSlowLink) {
    struct Heard {
        const char* what;
        bool acknowledged;  // the connection's bytes
        bool reported;  // a UDP picture at its address, starting beside it
        bool itsOwn = true;  // that subscription carried its device's key
    };
    for (const Heard c : {Heard{"nothing", false, false}, Heard{"an acknowledgement", true, false},
                          Heard{"a report of its UDP picture", false, true},
                          Heard{"a report of a subscription anyone could have made in its name", false, true, false}}) {
        Host host;
        MutexLock lock(host.media.clientsMutex);
        auto [viewer, starting] = startingBesideTcp(host, c.itsOwn ? "device guest" : "");
        int64_t now = 1000;
        judgeLinks(host, kFull, now);  // its window starts
        viewer.link.fellBehind = true;  // nothing written, its queue overflowed
        viewer.heardMs = c.acknowledged ? now + 200 : now - 100;
        if (c.reported) ASSERT_TRUE(starting.arrivals.report({}, now + 300));
        judgeLinks(host, kFull, now += kTcpLinkWindowMs);
        const bool heard = c.acknowledged || (c.reported && c.itsOwn);
        EXPECT_EQ(viewer.link.moving, heard ? std::optional(Rendition::Low) : std::nullopt) << c.what;
        EXPECT_EQ(viewer.link.judge.slowSeen(), heard) << c.what;
    }

    for (const bool slow : {false, true}) {
        Host host;
        MutexLock lock(host.media.clientsMutex);
        VideoSubscriber& subscriber = host.media.videoSubscribers["10.77.0.2:50001"];
        subscriber.ip = "10.77.0.2";
        subscriber.keyOwner = "device guest";
        subscriber.pauseTcp = true;
        subscriber.record.sent(1, 2, 2 * net::kFragmentPayloadSize, 0, 0);
        subscriber.record.ask(net::RepairRequest{1, false, {0}}, {net::kFragmentPayloadSize, net::kFragmentPayloadSize});
        ASSERT_TRUE(subscriber.pausesTcp());
        ASSERT_EQ(subscriber.link.judge.judge(slow ? kCongestedWindow : kCutWindow, 500).move, Rendition::Low) << slow;
        subscriber.link.switchAt(100, Rendition::Low);
        host.media.videoViewers.push_back(VideoViewer{nullptr, "10.77.0.2", false});
        judgeLinks(host, kFull, 1000);
        EXPECT_EQ(host.media.videoViewers.back().link.on, slow ? Rendition::Low : Rendition::Full) << slow;
    }
}

// Found cutting a clean guest's link for 1.5 s as it still took its TCP picture, its UDP one
// starting: the guest's reports came again the moment the link was back, but its connection, whose
// retries the kernel had backed off while the link carried nothing, wrote nothing for a while yet,
// then caught up on what it held; each window was taken for a slow link ("it carried 0 kbit/s"),
// and its UDP picture started on the smaller one, back on the full one 7.3 s after the link (3 of 3
// runs). What a connection does after its guest's end fell silent says nothing of the link's rate
// until it writes again, nor does a backlog it clears faster than its picture comes; a link that
// is slow after the cut still moves down.
TEST(LinkJudging, ACutsBacklogIsNoSlowLink) {
    struct Case {
        const char* what;
        bool quiet;  // neither acknowledgements nor reports came for a while before
        int64_t carried;  // what the connection wrote, as bits a second of the window
        bool slow;
    };
    for (const Case c : {
             Case{"nothing written yet after a cut", true, 0, false},
             Case{"a backlog cleared after a cut", true, 2 * kFull, false},
             Case{"slow after a cut", true, kFull / 8, true},
             Case{"nothing written, its reports coming all along", false, 0, true},
         }) {
        Host host;
        MutexLock lock(host.media.clientsMutex);
        auto [viewer, starting] = startingBesideTcp(host, "device guest");
        int64_t now = 1000;
        ASSERT_TRUE(starting.arrivals.report({}, now));
        viewer.heardMs = now;
        judgeLinks(host, kFull, now);
        // The link carries nothing both ways, or (a flood) nothing of the connection's.
        for (int tick = 0; tick < 10; ++tick) {
            now += 100;
            if (!c.quiet) ASSERT_TRUE(starting.arrivals.report({}, now));
            viewer.link.fellBehind = true;
            judgeLinks(host, kFull, now);
        }
        ASSERT_EQ(viewer.link.moving, c.quiet ? std::nullopt : std::optional(Rendition::Low)) << c.what;
        if (!c.quiet) continue;
        // Back: its reports come at once, and its connection writes what it writes.
        ASSERT_TRUE(starting.arrivals.report({}, now + 50));
        viewer.link.fellBehind = true;
        const int64_t start = viewer.link.windowStartMs;
        now = start + kTcpLinkWindowMs;
        viewer.link.written = static_cast<uint64_t>(2 * c.carried * kTcpLinkWindowMs / 8000);  // the picture twice
        judgeLinks(host, kFull, now);
        EXPECT_EQ(viewer.link.moving, c.slow ? std::optional(Rendition::Low) : std::nullopt) << c.what;
        EXPECT_EQ(viewer.link.judge.slowSeen(), c.slow) << c.what;
    }
}

// The log names why a guest moves: it put no picture together, what arrived fell short of what it
// was sent, it asked for much again (a guest that says nothing of what arrived), what it lost it
// loses at any rate, its link was seen to carry the full picture, or its own link was not seen to
// carry less since it last carried it (nothing came from it for a moment).
TEST(LinkJudging, AMoveSaysWhy) {
    struct Case {
        const char* name;
        std::vector<LinkWindow> windows;  // judged one after another, 500 ms apart
        Rendition moveTo;  // what the last asks
        LinkReason reason;
    };
    LinkWindow stalled{.arrivedShare = 0.6, .allArrivedShare = 0.6, .stalled = true, .on = Rendition::Full,
                       .rate = kFull, .carried = 900000, .measured = true};
    LinkWindow congested{
        .arrivedShare = 0.4, .on = Rendition::Full, .rate = kFull, .carried = 3200000, .measured = true};
    LinkWindow asked{.share = 0.6, .on = Rendition::Full, .rate = kFull};
    LinkWindow noisy{.share = 0.3, .fragments = 400, .on = Rendition::Full, .rate = kFull};
    LinkWindow noisyLow{.share = 0.3, .fragments = 50, .on = Rendition::Low, .rate = 2800000};
    LinkWindow clearLow{.on = Rendition::Low, .rate = 2800000, .carried = 7800000, .measured = true, .fullRate = kFull};
    LinkWindow cut{.stalled = true, .silent = true, .on = Rendition::Full, .rate = kFull};
    LinkWindow lossyLowest{.fragments = 74, .arrivedShare = 0.9, .allArrivedShare = 0.9, .on = Rendition::Low,
                           .rate = kLowestLowBitrate, .carried = 180000, .measured = true, .reports = true,
                           .fullRate = kFull};
    const Case cases[] = {
        {"stalled", {stalled}, Rendition::Low, LinkReason::Stalled},
        {"congested", {congested}, Rendition::Low, LinkReason::Congested},
        {"lost, said by what it asked for", {asked}, Rendition::Low, LinkReason::Lost},
        {"the same loss at any rate", {noisy, noisyLow}, Rendition::Full, LinkReason::Noise},
        {"its link carries the full picture", {congested, clearLow, clearLow}, Rendition::Full, LinkReason::Carries},
        {"its own link was not seen to carry less", {cut, clearLow}, Rendition::Full, LinkReason::Unproven},
        {"what it loses at the lowest rate it loses at twice that rate too",
         {asked, lossyLowest, lossyLowest}, Rendition::Full, LinkReason::AtLowest},
    };
    for (const Case& c : cases) {
        LinkJudge judge;
        LinkAsk ask;
        int64_t now = 0;
        for (const LinkWindow& window : c.windows) ask = judge.judge(window, now += kLinkWindowMs);
        EXPECT_EQ(ask.move, c.moveTo) << c.name;
        EXPECT_EQ(ask.reason, c.reason) << c.name;
    }
}

// Found cutting a clean guest's link for 1.5-4 s beside a guest on a 1 Mbit/s link: moved to the
// smaller picture meanwhile, it stayed there 7.5-34.8 s after its link was back, waiting for that
// picture's rate, which the slow guest's link held down. A moment in which nothing came back says
// nothing of a link's rate: the guest's first window measured after it tries the full picture
// again, however low the smaller picture's rate stands. A guest whose own link was seen to carry
// less (a window that lost most of what it was sent) is not tried again so soon.
TEST(LinkJudging, AMomentWithoutWordIsNoSlowLink) {
    const LinkWindow clean{.fragments = 400, .on = Rendition::Full, .rate = kFull, .carried = 7800000,
                           .measured = true, .reports = true, .fullRate = kFull};
    const LinkWindow cut{.stalled = true, .silent = true, .on = Rendition::Full, .rate = kFull, .reports = true};
    const LinkWindow congested{.fragments = 400, .arrivedShare = 0.25, .allArrivedShare = 0.25, .on = Rendition::Full,
                               .rate = kFull, .carried = 2000000, .measured = true, .reports = true,
                               .fullRate = kFull};
    const LinkWindow heldDown{.fragments = 40, .on = Rendition::Low, .rate = kLowestLowBitrate, .carried = 210000,
                              .measured = true, .reports = true, .fullRate = kFull, .lowAtCeiling = true};
    for (const bool silent : {true, false}) {
        LinkJudge judge;
        int64_t now = 0;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(judge.judge(clean, now += kLinkWindowMs), LinkAsk{});
        const LinkAsk down = judge.judge(silent ? cut : congested, now += kLinkWindowMs);
        EXPECT_EQ(down.move, Rendition::Low) << silent;
        EXPECT_EQ(judge.slowSeen(), !silent);
        const LinkAsk next = judge.judge(heldDown, now += kLinkWindowMs);
        EXPECT_EQ(next.move, silent ? std::optional(Rendition::Full) : std::nullopt) << silent;
        EXPECT_EQ(next.reason, silent ? LinkReason::Unproven : LinkReason::None) << silent;
        // Tried, the full picture's keyframe is paced, and a window that loses there takes it down.
        if (silent) EXPECT_TRUE(judge.paced(Rendition::Full));
    }
}

// Found clearing a 2 Mbit/s link beside a guest on a 1 Mbit/s link: the guest stayed on the
// smaller picture 16-40 s after its link cleared. Its clean windows only asked to raise the smaller
// picture's rate, which the other guest's link cut again at once, with no ceiling of its own to
// show that it held the rate down, so its link was never filled up to see. A guest's link is filled
// up to see whatever the smaller picture's rate does, and a fill in which the host lost as much of
// every clean guest's picture fails no more than one that lost nothing. A link that carries no
// more than before is still not taken for one that cleared, whether it loses what it cannot carry
// or its queue holds it.
TEST(LinkJudging, AClearedLinkIsSeenToClearWhateverHoldsTheSmallerPictureDown) {
    struct Case {
        const char* name;
        int64_t capacity;  // bit/s its link carries once it cleared; 0: any rate
        double cleanLost;  // what the guests on clean links lost meanwhile
        bool queues;  // its queue holds what it cannot carry, and it loses nothing
        bool backOnFull;
    };
    const Case cases[] = {
        {"a cleared link", 0, 0, false, true},
        {"a cleared link losing a tenth of each fill, as every clean guest does", 0, 0.1, false, true},
        {"a link that carries 600 kbit/s", 600000, 0, false, false},
        {"a link that carries 600 kbit/s, its queue holding the rest", 600000, 0, true, false},
        {"a link that carries 600 kbit/s beside clean guests that lose a little", 600000, 0.01, false, false},
    };
    const LinkWindow congested{.fragments = 400, .arrivedShare = 0.25, .allArrivedShare = 0.25, .on = Rendition::Full,
                               .rate = kFull, .carried = 2000000, .measured = true, .reports = true,
                               .sent = kFull, .fullRate = kFull};
    for (const Case& c : cases) {
        LinkJudge judge;
        int64_t now = 0;
        ASSERT_EQ(judge.judge(congested, now += kLinkWindowMs).move, Rendition::Low) << c.name;
        // The link clears as the guest moves; the smaller picture's rate stays at its lowest, held
        // there by another guest, never at a ceiling of this one's.
        const int64_t clearedAt = now;
        int64_t padTo = 0;
        int64_t backAtMs = -1;
        while (now - clearedAt < 30000 && backAtMs < 0) {
            const int64_t offered = std::max<int64_t>(kLowestLowBitrate, padTo);
            // A window of the smaller picture alone takes longer to hold enough fragments to judge.
            const int64_t ms = padTo > 0 ? kLinkWindowMs : 1400;
            const uint64_t fragments = bytesIn(offered, ms) / net::kFragmentPayloadSize;
            const bool past = c.capacity > 0 && offered > c.capacity;
            const double overfilled = past && !c.queues ? 1 - static_cast<double>(c.capacity) / static_cast<double>(offered) : 0;
            const double lost = std::min(1.0, overfilled + (padTo > 0 ? c.cleanLost : 0));
            const LinkWindow window{.fragments = fragments, .arrivedShare = 1 - lost, .allArrivedShare = 1 - lost,
                                    .on = Rendition::Low, .rate = kLowestLowBitrate,
                                    .carried = static_cast<int64_t>(static_cast<double>(offered) * (1 - lost)),
                                    .measured = true, .reports = true, .queuedMs = past && c.queues ? 100 : 0,
                                    .sent = offered, .fullRate = kFull, .cleanLost = c.cleanLost,
                                    .cleanFragments = c.cleanLost > 0 ? 800u : 0u};
            const LinkAsk ask = judge.judge(window, now += ms);
            if (ask.move == Rendition::Full) backAtMs = now;
            padTo = ask.padTo;
        }
        EXPECT_EQ(backAtMs >= 0, c.backOnFull) << c.name;
        if (c.backOnFull) EXPECT_LE(backAtMs - clearedAt, 15000) << c.name;
    }
}

// Found on a link that changes every few seconds: on 4 Mbit/s beside its sound, each look at what
// the link carries climbed from the smaller picture's 200 kbit/s, a step a window, and stopped
// where it overfilled; when the link cleared just after a look, the next climbed again from there,
// eight fills, and the guest was back on the full picture 6-9 s after its link allowed. A look
// resumes where the last one's fills showed the link carries. A link that fell meanwhile is
// overfilled by that once, and the look after it starts from the smaller picture's rate again.
TEST(LinkJudging, ALookResumesWhereTheLastFoundTheLinksTop) {
    constexpr int64_t kSound = 1605600;
    constexpr int64_t kFourMbit = 4000000 - kSound * 11 / 10;  // of the picture, beside the sound
    struct Case {
        const char* name;
        int64_t after;  // what the link carries of the picture once the first look ended; 0: any rate
        int mostFills;  // fills after that until the full picture, or past twice what it carries
    };
    const Case cases[] = {
        {"a link that clears", 0, 5},
        {"a link that falls to 2 Mbit/s", 2000000 - kSound * 11 / 10, 1},
    };
    for (const Case& c : cases) {
        LinkJudge judge;
        int64_t now = 0;
        ASSERT_EQ(judge.judge(kCongestedWindow, now += kLinkWindowMs).move, Rendition::Low) << c.name;
        int64_t capacity = kFourMbit, padTo = 0, changedAt = -1;
        int fills = 0, overfills = 0;
        bool full = false;
        while (now < 60000 && !full) {
            const int64_t offered = std::max<int64_t>(kLowestLowBitrate, padTo);
            const int64_t ms = padTo > 0 ? kLinkWindowMs : 1300;
            const bool past = capacity > 0 && offered > capacity;
            const double lost = past ? 1 - static_cast<double>(capacity) / static_cast<double>(offered) : 0;
            const LinkWindow window{.fragments = bytesIn(offered, ms) / net::kFragmentPayloadSize,
                                    .arrivedShare = 1 - lost, .allArrivedShare = 1 - lost, .on = Rendition::Low,
                                    .rate = kLowestLowBitrate,
                                    .carried = static_cast<int64_t>(static_cast<double>(offered) * (1 - lost)),
                                    .measured = true, .reports = true, .sound = kSound, .sent = offered,
                                    .fullRate = kFull};
            const LinkAsk ask = judge.judge(window, now += ms);
            full = ask.move == Rendition::Full;
            // The first look ends where a fill overfilled the link: it changes then.
            if (changedAt < 0 && past && padTo > 0) {
                changedAt = now;
                capacity = c.after;
            } else if (changedAt >= 0 && ask.padTo > 0) {
                ++fills;
                if (c.after > 0 && ask.padTo > 2 * c.after) ++overfills;
            }
            padTo = ask.padTo;
        }
        ASSERT_GE(changedAt, 0) << c.name;
        EXPECT_EQ(full, c.after == 0) << c.name;
        if (c.after == 0) EXPECT_LE(fills, c.mostFills) << c.name;
        else EXPECT_LE(overfills, c.mostFills) << c.name;
    }
}

// Recorded clearing a 2 Mbit/s link beside a guest on a 1 Mbit/s link, with the host's sound
// playing: back on the full picture only 28 s after its link cleared. Its fills grew while every
// copy arrived, until one of 101 fragments came 1.9 % short (a copy still on its way as the window
// closed: no queue, every picture whole, the clean guest beside it losing nothing), and that was
// taken for a link the copies overfilled: the next look waited 6 s, and failed alike. Found again
// at 20.7 s: its fill up to the full rate, 451 fragments in 30 pictures, came 2.1 % short, with
// no queue. Loss within what chance lets a window of its size lose (its copies go behind each
// picture at once, and are late together), with no queue, overfilled nothing.
TEST(LinkJudging, AFillThatLostACopyOnItsWayOverfilledNothing) {
    constexpr int64_t kSound = 1550000;
    const auto low = [](uint64_t fragments, double allArrived, int64_t carried, int64_t sent, int64_t queuedMs) {
        return LinkWindow{.fragments = fragments, .allArrivedShare = allArrived, .on = Rendition::Low,
                          .rate = kLowestLowBitrate, .carried = carried, .measured = true, .reports = true,
                          .sound = kSound, .queuedMs = queuedMs, .sent = sent, .fullRate = kFull};
    };
    LinkJudge judge;
    ASSERT_EQ(judge.judge(LinkWindow{.share = 0.55, .fragments = 291, .arrivedShare = 0.06, .allArrivedShare = 0.05,
                                     .on = Rendition::Full, .rate = kFull, .carried = 604950, .measured = true,
                                     .reports = true, .sound = kSound, .queuedMs = 7, .sent = 12219881,
                                     .fullRate = kFull},
                          596713)
                  .move,
              Rendition::Low);
    // Its link cleared at about 609.3 s; its windows from then on, as judged (ms, window).
    const std::pair<int64_t, LinkWindow> recorded[] = {
        {610302, low(76, 0.9708, 299299, 308298, 1)},  {611610, low(77, 1, 203951, 203951, 9)},
        {612914, low(78, 1, 204072, 204072, 1)},       {614211, low(78, 1, 204844, 204844, 9)},
        {615506, low(78, 1, 214445, 214445, 0)},       {616015, low(32, 1, 237992, 237992, 4)},
        {616532, low(36, 1, 319165, 319165, 0)},       {617047, low(46, 1, 472078, 466366, 6)},
        {617560, low(64, 1, 805218, 782046, 5)},       {618066, low(101, 0.9809, 1491282, 1520394, 0)},
    };
    LinkAsk ask;
    for (const auto& [ms, window] : recorded) ask = judge.judge(window, ms);
    // The fill goes on past what the last one carried, at once.
    EXPECT_GT(ask.padTo, 1491282);
    // And the full picture follows once a fill shows the link carries it, a picture's copies short.
    int64_t now = 618066;
    while (now < 624300 && ask.move != Rendition::Full) {
        const int64_t offered = std::max<int64_t>(kLowestLowBitrate, ask.padTo);
        const uint64_t fragments = bytesIn(offered, kLinkWindowMs) / net::kFragmentPayloadSize;
        LinkWindow fill = low(fragments, 0.9786, static_cast<int64_t>(static_cast<double>(offered) * 0.9786), offered, 0);
        fill.pictures = 30;
        ask = judge.judge(fill, now += kLinkWindowMs);
    }
    EXPECT_EQ(ask.move, Rendition::Full);
    EXPECT_EQ(ask.reason, LinkReason::Carries);
}

// Found joining on a 1 Mbit/s link: every 10-11 s the guest subscribed again from another port,
// and the host started each new subscription on the full picture as if its link had not just been
// found too slow for it. What was learnt of a guest's link outlives its subscription: the next
// starts on the picture it had, under the ceiling it had; one whose link was only cut for a moment
// starts on the full picture, to be tried. A stream that starts anew starts from nothing learnt.
// Found again on a 1 Mbit/s link: the guest's new TCP picture connection started on the full
// picture while what was learnt of its link lay there; it starts from it as well.
TEST(LinkJudging, ANewSubscriptionStartsFromWhatItsGuestsLinkShowed) {
    const LinkWindow clean{.fragments = 400, .on = Rendition::Full, .rate = kFull, .carried = 7800000,
                           .measured = true, .reports = true, .fullRate = kFull};
    for (const bool slow : {true, false}) {
        ReceiverLink link;
        int64_t now = 0;
        for (int i = 0; i < 3; ++i) link.judge.judge(clean, now += kLinkWindowMs);
        EXPECT_EQ(link.judge.judge(slow ? kCongestedWindow : kCutWindow, now += kLinkWindowMs).move, Rendition::Low);
        link.switchAt(100, Rendition::Low);
        link.lowCeiling = 600000;
        link.lowCarried = 700000;

        Host host;
        MutexLock lock(host.media.clientsMutex);
        host.media.learntLinks["device guest"] = LearntLink{link.learnt(), now, "10.77.0.2"};
        VideoSubscriber& next = host.media.videoSubscribers["10.77.0.2:50001"];
        next.ip = "10.77.0.2";
        next.keyOwner = "device guest";
        ASSERT_TRUE(startFromWhatWasLearnt(host, next, kFull, now + 5000)) << slow;
        EXPECT_EQ(next.link.on, slow ? Rendition::Low : Rendition::Full) << slow;
        EXPECT_TRUE(next.link.judge.paced(next.link.on)) << slow;  // its first keyframe is paced
        if (slow) {
            EXPECT_EQ(next.link.lowCeiling, 600000);
            EXPECT_GT(host.media.lowBitrate.load(), 0);  // the smaller picture is made for it
            EXPECT_LE(host.media.lowRate.bitrate, 700000);
        }
        // Another guest's, or what was learnt long ago, says nothing of this one.
        VideoSubscriber& stranger = host.media.videoSubscribers["10.77.0.3:50001"];
        stranger.ip = "10.77.0.3";
        stranger.keyOwner = "device other";
        EXPECT_FALSE(startFromWhatWasLearnt(host, stranger, kFull, now + 5000));
        EXPECT_FALSE(startFromWhatWasLearnt(host, next, kFull, now + kLearntLinkMs + 1));
        // A TCP picture connection from the guest's address, and one from another.
        for (const char* address : {"10.77.0.2", "10.77.0.3"}) {
            VideoViewer viewer{nullptr, address, true};
            startFromWhatWasLearnt(host, viewer, kFull, now + 5000);
            const bool itsOwn = slow && std::string(address) == "10.77.0.2";
            EXPECT_EQ(viewer.link.on, itsOwn ? Rendition::Low : Rendition::Full) << address << slow;
            EXPECT_EQ(viewer.link.judge.slowSeen(), itsOwn) << address << slow;
        }
        lock.unlock();
        forgetWhatWasLearnt(host, "device guest", "10.77.0.2");
        lock.lock();
        EXPECT_FALSE(startFromWhatWasLearnt(host, next, kFull, now + 5000));
    }
}

// Found with a slow guest and a clean one that a busy machine's start moved to the smaller picture
// as well: the clean guest's link, filled up to see, raised the smaller picture's rate past what
// the slow guest's link carried. The rate stays under the lowest ceiling of the guests that get it.
TEST(LinkJudging, GuestsOnTheSmallerPictureShareItUnderTheLowestCeiling) {
    Host host;
    MutexLock lock(host.media.clientsMutex);
    const std::pair<const char*, int32_t> guests[] = {{"10.77.0.2:1", 400000}, {"10.77.0.3:1", 3000000}};
    for (const auto& [key, ceiling] : guests) {
        VideoSubscriber& subscriber = host.media.videoSubscribers[key];
        subscriber.ip = std::string(key).substr(0, 9);
        subscriber.link.on = Rendition::Low;
        subscriber.link.lowCeiling = ceiling;
    }
    host.media.lowRate.bitrate = 300000;
    judgeLinks(host, kFull, 1000);
    EXPECT_EQ(host.media.lowRate.ceiling, 400000);
    host.media.lowRate.step(+1, kFull, 5000);
    EXPECT_EQ(host.media.lowRate.bitrate, 375000);
    host.media.lowRate.step(+1, kFull, 6000);
    EXPECT_EQ(host.media.lowRate.bitrate, 400000);
    host.media.lowRate.step(+1, kFull, 7000);
    EXPECT_EQ(host.media.lowRate.bitrate, 400000);
    // The slow guest leaves the smaller picture: the other's ceiling stands.
    host.media.videoSubscribers.at("10.77.0.2:1").link.on = Rendition::Full;
    judgeLinks(host, kFull, 8000);
    EXPECT_EQ(host.media.lowRate.ceiling, 3000000);
}

TEST(LinkJudging, LossCountsOnlyWhatWasSentOfTheRenditionJudgedAndKeyframesApart) {
    FragmentLoss loss;
    loss.sentFrame(10, 5, false);
    loss.countLost(10, 2);
    // Keyframes are counted apart, once enough of them were sent.
    loss.sentFrame(11, 4, true);
    loss.countLost(11, 4);
    loss.sentFrame(20, 40, true);
    loss.countLost(20, 10);
    EXPECT_EQ(loss.asked, 16u);
    EXPECT_EQ(loss.takeKeyframeShare(), std::optional<double>(14.0 / 44));
    EXPECT_EQ(loss.takeKeyframeShare(), std::nullopt);  // counted anew
    loss.restart(12);  // a switch at frame 12: what is asked of earlier frames was another picture's
    loss.countLost(11, 4);
    loss.countLost(12, 1);
    EXPECT_EQ(loss.asked, 1u);
    EXPECT_EQ(loss.keySent, 0u);
    // What is still on its way out (a paced keyframe) is not lost.
    loss.stillSending = [](uint32_t id) { return id == 13; };
    loss.countLost(13, 3);
    EXPECT_EQ(loss.asked, 1u);

    ReceiverLink link;
    link.switchAt(100, Rendition::Low);
    link.switchAt(150, Rendition::Full);
    for (const auto& [frame, rendition] : {std::pair<uint32_t, Rendition>{99, Rendition::Full}, {100, Rendition::Low},
                                           {149, Rendition::Low}, {150, Rendition::Full}}) {
        EXPECT_EQ(link.renditionAt(frame), rendition) << frame;
    }
}

}  // namespace
}  // namespace qn::host
