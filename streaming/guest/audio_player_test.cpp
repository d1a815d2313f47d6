#include "streaming/guest/audio_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/paths.h"
#include "platform/sockets.h"
#include "streaming/guest/direct_session.h"
#include "streaming/guest/guest_app.h"
#include "streaming/guest/test_support/log_capture.h"
#include "streaming/guest/test_support/test_clock.h"
#include "streaming/guest/test_support/test_servers.h"
#include "streaming/net/audio_messages.h"
#include "testing/changes.h"
#include "testing/folder_watch.h"
#include "testing/gate.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"

namespace qn::guest {
namespace {

constexpr int kF = 480;  // frames per output buffer at 48 kHz

// A QNA1 packet with any rate and channel count; sample s of frame i is value(i, s).
std::vector<uint8_t> packet(int frames, int rate, int channels, const std::function<int16_t(int, int)>& value) {
    const size_t length = static_cast<size_t>(frames) * 2 * channels;
    std::vector<uint8_t> p(net::kAudioHeaderSize + length);
    net::putU32(p.data(), net::kAudioPacketTag);
    net::putU32(p.data() + 4, static_cast<uint32_t>(length));
    net::putU16(p.data() + 8, static_cast<uint16_t>(rate));
    p[10] = static_cast<uint8_t>(channels);
    for (int i = 0; i < frames; ++i) {
        for (int s = 0; s < channels; ++s) {
            net::putU16(p.data() + net::kAudioHeaderSize + (static_cast<size_t>(i) * channels + s) * 2,
                        static_cast<uint16_t>(value(i, s)));
        }
    }
    return p;
}

// A steady tone, 440 Hz on the left and 660 Hz on the right: sample of frame n of the stream.
constexpr double kToneHz[2] = {440, 660};
constexpr double kLoudness = 12000;
int16_t toneAt(int64_t n, int channel) {
    return static_cast<int16_t>(std::lround(kLoudness * std::sin(2 * M_PI * kToneHz[channel] * n / 48000)));
}

// How the output sounds against that tone. Each sample of a sine follows from the two before it
// (x[n] = 2 cos(w) x[n-1] - x[n-2]): the largest miss is the largest jump (a click), as a share
// of the tone's loudness; the loudness at each frame follows from two samples in a row, and the
// lowest of it shows a dip.
struct Heard {
    double largestJump = 0;
    double lowestLoudness = 1;
};
Heard hear(const std::vector<int16_t>& out, const double (&toneHz)[2] = kToneHz) {
    Heard heard;
    for (size_t n = 2; n < out.size() / 2; ++n) {
        for (int c = 0; c < 2; ++c) {
            const double w = 2 * M_PI * toneHz[c] / 48000;
            const double x = out[2 * n + c], x1 = out[2 * (n - 1) + c], x2 = out[2 * (n - 2) + c];
            heard.largestJump = std::max(heard.largestJump, std::abs(x - 2 * std::cos(w) * x1 + x2) / kLoudness);
            const double loudness = std::sqrt(std::max(0.0, x * x + x1 * x1 - 2 * x * x1 * std::cos(w))) / std::sin(w);
            heard.lowestLoudness = std::min(heard.lowestLoudness, loudness / kLoudness);
        }
    }
    return heard;
}

// A player whose output the test drives: the opened stream is silent and fill is called by hand.
// The output is open at 48 kHz from the start.
struct PlayerRig {
    PlayerRig() { player.open(48000); }
    test::ManualClock time;
    std::mutex openedLock;
    std::vector<int> openedRates;
    AudioPlayer player{time.clock(), [this](int rate, int, platform::AudioFill, std::string&) {
                           std::lock_guard<std::mutex> lock(openedLock);
                           openedRates.push_back(rate);
                           return std::make_unique<platform::AudioStream>();
                       }};
    int next = 0;  // the running frame number, which is also each frame's sample value
    bool tone = false;  // the frames carry the steady tone instead

    void push(int frames) {
        const int first = next;
        const bool steady = tone;
        const auto p = packet(frames, 48000, 2, [first, steady](int i, int s) {
            return steady ? toneAt(first + i, s) : static_cast<int16_t>(first + i);
        });
        ASSERT_TRUE(player.push(p.data(), p.size()));
        next += frames;
    }
    std::vector<int16_t> fill() {
        std::vector<int16_t> out(kF * 2, -1);
        player.fill(out.data(), kF);
        return out;
    }
    // Playback has started and the fade-in is spent: `count` frames are buffered.
    void startPlaying(int count) {
        push(1920);
        fill();
        push(count - 1440);
    }
    int lastOpenedRate() {
        std::lock_guard<std::mutex> lock(openedLock);
        return openedRates.empty() ? 0 : openedRates.back();
    }
};

TEST(AudioPlayer, StartsOnceTheCushionIsBufferedAndFadesIn) {
    PlayerRig rig;
    rig.push(1919);
    EXPECT_EQ(rig.fill(), std::vector<int16_t>(kF * 2, 0));
    rig.push(1);
    const auto out = rig.fill();
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[120 * 2], static_cast<int16_t>(120 * 0.5f));
    EXPECT_EQ(out[239 * 2 + 1], static_cast<int16_t>(239 * (239.0f / 240)));
    EXPECT_EQ(out[240 * 2], 240);
    EXPECT_EQ(out[479 * 2 + 1], 479);
    EXPECT_EQ(rig.player.bufferedFrames(), 1440);
    EXPECT_EQ(rig.openedRates, (std::vector<int>{48000}));
}

// Catching up waits until the buffer has stayed over the cushion for half a second: packets that
// arrive in bunches raise it for a moment only. It skips at most 10 ms a buffer, at least half the
// excess and no further than the tolerance past it, where the sound goes on as it was: a steady
// tone plays on without a dip or a jump.
TEST(AudioPlayer, CatchesUpOnlyWhenBehindForAWhileAndUnheard) {
    struct Case {
        int level;  // frames buffered at every fill
        int fills;  // of them in a row
        int excess;  // over the buffer, the cushion and the tolerance (40 + 10 ms)
    };
    const Case cases[] = {
        {3000, 50, 120}, {2930, 50, 50}, {2880, 50, 0}, {1500, 50, 0},
        {3000, 49, 0},  // not yet for long enough
        {4800, 50, 1920},
    };
    for (const Case c : cases) {
        PlayerRig rig;
        rig.tone = true;
        rig.startPlaying(c.level);
        std::vector<int16_t> before;
        for (int i = 1; i < c.fills; ++i) {
            before = rig.fill();
            rig.push(c.level - rig.player.bufferedFrames());
        }
        ASSERT_EQ(rig.player.bufferedFrames(), c.level);
        const auto out = rig.fill();
        const int skipped = c.level - kF - rig.player.bufferedFrames();
        if (c.excess == 0) {
            EXPECT_EQ(skipped, 0) << c.level << "/" << c.fills;
        } else {
            EXPECT_GE(skipped, std::min(c.excess, 480) / 2) << c.level;
            EXPECT_LE(skipped, std::min(c.excess + 480, 480)) << c.level;
        }
        before.insert(before.end(), out.begin(), out.end());
        const Heard heard = hear(before);
        EXPECT_LT(heard.largestJump, 0.02) << c.level << "/" << c.fills;
        EXPECT_GT(heard.lowestLoudness, 0.98) << c.level << "/" << c.fills;
    }
}

TEST(AudioPlayer, ABurstCutsTheOldestSound) {
    test::LogCapture log;
    PlayerRig rig;
    rig.startPlaying(9000);
    rig.push(480);
    EXPECT_EQ(rig.player.bufferedFrames(), 9480);
    rig.push(20);
    rig.push(480);
    EXPECT_EQ(rig.player.bufferedFrames(), 9600);
    EXPECT_EQ(rig.player.maxFillFrames(), 9600);
    EXPECT_EQ(rig.player.takeNotices(), (std::vector<std::string>{"Audio burst; cut 7 ms"}));
}

// Before playback starts (the output still opening, or refilling after it ran dry) a burst is
// trimmed to the cushion and the tolerance, so playback starts on time and nothing heard is cut.
TEST(AudioPlayer, ABurstBeforePlaybackIsTrimmedToTheCushion) {
    PlayerRig rig;
    for (int i = 0; i < 40; ++i) rig.push(480);
    EXPECT_EQ(rig.player.bufferedFrames(), 2400);
    const auto out = rig.fill();
    EXPECT_EQ(out[240 * 2], rig.next - 2400 + 240);  // the newest sound, after the fade-in
    EXPECT_TRUE(rig.player.takeNotices().empty());
}

// Running dry, what is left plays and the sound then fades out within 5 ms as it would have gone
// on, without a jump; silence follows until the cushion, now wider, is full again.
TEST(AudioPlayer, RunningDryFadesOutAndWidensTheCushionUpToItsCeiling) {
    PlayerRig rig;
    rig.tone = true;
    rig.push(2020);
    std::vector<int16_t> out;
    for (int i = 0; i < 4; ++i) out = rig.fill();
    ASSERT_EQ(rig.player.bufferedFrames(), 100);
    const int first = rig.next - 100;
    const auto dry = rig.fill();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(dry[i * 2], toneAt(first + i, 0)) << i;
    EXPECT_EQ(std::vector<int16_t>(dry.begin() + 340 * 2, dry.end()), std::vector<int16_t>(140 * 2, 0));
    out.insert(out.end(), dry.begin(), dry.begin() + 330 * 2);
    EXPECT_LT(hear(out).largestJump, 0.05);
    rig.tone = false;
    EXPECT_EQ(rig.player.cushionMs(), 60);
    EXPECT_EQ(rig.player.takeNotices(), (std::vector<std::string>{"Audio ran dry; cushion now 60 ms"}));

    for (const int cushion : {80, 100, 100}) {
        rig.push(cushion == 80 ? 2880 : cushion * 48);  // the current cushion, then run dry again
        while (rig.player.bufferedFrames() >= kF) rig.fill();
        rig.fill();
        EXPECT_EQ(rig.player.cushionMs(), cushion);
    }
    EXPECT_EQ(rig.player.takeNotices(), (std::vector<std::string>{"Audio ran dry; cushion now 100 ms"}));
    rig.player.takeNotices();
    rig.push(4800);
    rig.fill();
    EXPECT_TRUE(rig.player.takeNotices().empty());  // no further underrun, no further notice

    // 30 s without an underrun narrow the cushion by one step.
    rig.time.advance(30000);
    rig.fill();
    EXPECT_EQ(rig.player.cushionMs(), 100);
    rig.time.advance(1);
    rig.fill();
    EXPECT_EQ(rig.player.cushionMs(), 80);
}

// The sound as it plays while packets arrive at given times. Each frame's left sample is its number
// in the host's stream and its right one a steady 10000, so a join shows on the left and a fade on
// the right. Late sound plays as sent; a lost packet's place is filled with the sound before it
// going on (no silence) and everything after it plays as sent.
TEST(AudioPlayer, LateSoundPlaysAsSentAndLostSoundIsFilledIn) {
    constexpr int kPackets = 60;
    constexpr int kFade = 120;  // 2.5 ms
    struct Case {
        const char* name;
        std::function<int64_t(int)> arrival;  // ms after the start; -1 for a lost packet
        int lost;                             // the packet lost, or -1
    };
    const Case cases[] = {
        {"on time", [](int n) { return 10 * n + 1; }, -1},
        // Nearly a packet late: its time alone looks like a loss, its sound does not.
        {"late", [](int n) { return 10 * n + (n == 20 ? 9 : 1); }, -1},
        {"lost", [](int n) { return n == 20 ? -1 : 10 * n + 1; }, 20},
        // The host held up for 25 ms, then three packets at once.
        {"burst", [](int n) { return n >= 20 && n <= 22 ? 226 : 10 * n + 1; }, -1},
        // A host that sends pairs: packet 20 waits for its mate 21, which is lost.
        {"lost from a pair", [](int n) { return n == 21 ? -1 : 10 * (n | 1) + 1; }, 21},
    };
    for (const Case& c : cases) {
        PlayerRig rig;
        std::vector<int16_t> out;
        // Playback stops while sound still comes, so it never runs out at the end.
        for (int64_t t = 0; t < 10 * (kPackets - 6); ++t) {
            for (int n = 0; n < kPackets; ++n) {
                if (c.arrival(n) != t) continue;
                const auto p = packet(480, 48000, 2, [n](int i, int s) {
                    return static_cast<int16_t>(s == 0 ? n * 480 + i : 10000);
                });
                ASSERT_TRUE(rig.player.push(p.data(), p.size()));
            }
            if (t % 10 == 5) {
                const auto played = rig.fill();
                out.insert(out.end(), played.begin(), played.end());
            }
            rig.time.advance(1);
        }
        for (const std::string& notice : rig.player.takeNotices()) {
            EXPECT_EQ(notice.find("Audio ran dry"), std::string::npos) << c.name << ": " << notice;
        }
        // The frames at full loudness, after the fade-in; silent frames.
        std::vector<int> heard;
        int silentRun = 0, longestSilence = 0;
        bool started = false;
        for (size_t f = 0; f + 1 < out.size(); f += 2) {
            started = started || out[f + 1] == 10000;
            if (!started) continue;
            if (out[f] == 0 && out[f + 1] == 0) {
                longestSilence = std::max(longestSilence, ++silentRun);
                continue;
            }
            silentRun = 0;
            if (out[f + 1] == 10000) heard.push_back(out[f]);
        }
        ASSERT_FALSE(heard.empty()) << c.name;
        std::vector<int> joins;  // steps other than to the next frame
        for (size_t i = 1; i < heard.size(); ++i) {
            if (heard[i] != heard[i - 1] + 1) joins.push_back(heard[i] - heard[i - 1]);
        }
        if (c.lost < 0) {
            EXPECT_TRUE(joins.empty()) << c.name << ": " << joins.front();
            EXPECT_EQ(longestSilence, 0) << c.name;
        } else {
            EXPECT_EQ(longestSilence, 0) << c.name;
            // Up to the gap and from the end of the crossfade after it, every frame in order.
            const int gapStart = c.lost * 480, gapEnd = (c.lost + 1) * 480;
            size_t at = 0;
            for (; at < heard.size() && heard[at] < gapStart - 1; ++at) {
                EXPECT_EQ(heard[at] + 1, heard[at + 1]) << c.name << " before the gap";
            }
            while (at < heard.size() && heard[at] < gapEnd + kFade) ++at;
            ASSERT_LT(at, heard.size()) << c.name;
            EXPECT_EQ(heard[at], gapEnd + kFade) << c.name;
            for (; at + 1 < heard.size(); ++at) EXPECT_EQ(heard[at] + 1, heard[at + 1]) << c.name << " after the gap";
        }
    }
}

// A lost packet of a steady tone is put back as the tone going on: where it was lost the tone
// neither dips nor clicks, and after it the tone plays on in step.
TEST(AudioPlayer, ALostPacketOfAToneIsPutBackAsTheToneGoingOn) {
    for (const int lost : {20, 27}) {
        PlayerRig rig;
        std::vector<int16_t> out;
        for (int64_t t = 0; t < 10 * 54; ++t) {
            const int n = static_cast<int>(t / 10);
            if (t % 10 == 1 && n != lost) {
                const auto p = packet(480, 48000, 2, [n](int i, int s) { return toneAt(n * 480 + i, s); });
                ASSERT_TRUE(rig.player.push(p.data(), p.size()));
            }
            if (t % 10 == 5) {
                const auto played = rig.fill();
                out.insert(out.end(), played.begin(), played.end());
            }
            rig.time.advance(1);
        }
        // From the end of the fade-in, once playback started.
        size_t first = 0;
        while (first < out.size() && out[first] == 0 && out[first + 1] == 0) first += 2;
        ASSERT_LT(first + 2 * 480, out.size());
        const Heard heard = hear(std::vector<int16_t>(out.begin() + static_cast<ptrdiff_t>(first + 2 * 480), out.end()));
        EXPECT_GT(heard.lowestLoudness, 0.8) << lost;
        EXPECT_LT(heard.largestJump, 0.1) << lost;
        for (const std::string& notice : rig.player.takeNotices()) {
            EXPECT_EQ(notice.find("Audio ran dry"), std::string::npos) << notice;
        }
    }
}

// Found at 10 % loss with a 1000 Hz tone (whole periods in a packet): the sound after a lost packet
// joins the sound before it without a jump, so nothing was put back and the log never said sound
// was lost. It says so whether or not its place needed filling; sound only late is no loss.
TEST(AudioPlayer, SoundLostOnTheWayIsLogged) {
    struct Case {
        const char* name;
        std::function<int16_t(int n, int i, int s)> sound;  // sample s of frame i of packet n
        std::function<int64_t(int n)> arrival;  // ms after the start; -1 for a lost packet
        const char* notice;  // of loss, or none
    };
    const auto wholePeriods = [](int n, int i, int) {
        return static_cast<int16_t>(std::lround(kLoudness * std::sin(2 * M_PI * 1000 * (n * 480 + i) / 48000)));
    };
    const auto jumping = [](int n, int i, int s) { return static_cast<int16_t>(s == 0 ? n * 480 + i : 10000); };
    const auto tenLost = [](int n) { return n >= 10 && n < 60 && n % 5 == 0 ? -1 : int64_t{10} * n + 1; };
    const auto lateOnes = [](int n) { return int64_t{10} * n + (n >= 10 && n < 60 && n % 5 == 0 ? 9 : 1); };
    const Case cases[] = {
        {"a tone of whole periods, ten packets lost", wholePeriods, tenLost, "Audio lost on the way; filled 100 ms"},
        {"a sound that jumps, ten packets lost", jumping, tenLost, "Audio lost on the way; filled 100 ms"},
        {"a tone of whole periods, ten packets late", wholePeriods, lateOnes, nullptr},
        {"a sound that jumps, ten packets late", jumping, lateOnes, nullptr},
    };
    for (const Case& c : cases) {
        PlayerRig rig;
        std::vector<std::string> notices;
        // Less than a second, so that the notices wait for the test (the player takes them once a
        // second as packets come).
        for (int64_t t = 0; t < 10 * 95; ++t) {
            for (int n = 0; n < 95; ++n) {
                if (c.arrival(n) != t) continue;
                const auto p = packet(480, 48000, 2, [&](int i, int s) { return c.sound(n, i, s); });
                ASSERT_TRUE(rig.player.push(p.data(), p.size()));
            }
            if (t % 10 == 5) rig.fill();
            rig.time.advance(1);
        }
        std::vector<std::string> lossNotices;
        for (const std::string& notice : rig.player.takeNotices()) {
            if (notice.find("lost") != std::string::npos) lossNotices.push_back(notice);
        }
        EXPECT_EQ(lossNotices, c.notice ? std::vector<std::string>{c.notice} : std::vector<std::string>{}) << c.name;
    }
}

TEST(AudioPlayer, PacketsOfAnyRateAndChannelCount) {
    test::LogCapture log;
    PlayerRig rig;
    const auto stereo = [](int i, int s) { return static_cast<int16_t>(s == 0 ? 1000 + i : -1000 - i); };
    struct Case {
        int rate, channels;
        bool mono;     // the right side plays the left
        int openedAt;  // the output's rate
    };
    const Case cases[] = {
        {0, 2, false, 48000},      // no rate: 48 kHz
        {48000, 1, true, 48000},   // one channel plays on both sides
        {48000, 0, false, 48000},  // no channel count: stereo
        {48000, 6, false, 48000},  // more than two: the first two of each frame
        {50000, 2, false, 50000},  // a higher rate reopens with an empty buffer
    };
    for (const Case& c : cases) {
        auto p = packet(2000, c.rate, c.channels == 0 ? 2 : c.channels, stereo);
        p[10] = static_cast<uint8_t>(c.channels);
        rig.player.open(48000);
        ASSERT_TRUE(rig.player.push(p.data(), p.size()));
        EXPECT_EQ(rig.player.bufferedFrames(), 2000) << c.channels;
        ASSERT_TRUE(log.waitUntil([&] { return rig.player.isOpen(); }));  // logs its timing once open
        EXPECT_EQ(rig.lastOpenedRate(), c.openedAt);
        const int frames = c.openedAt / 100;
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        rig.player.fill(out.data(), frames);
        const int at = c.openedAt * 5 / 1000;  // the first frame after the fade-in
        EXPECT_EQ(out[at * 2], 1000 + at) << c.rate << "/" << c.channels;
        EXPECT_EQ(out[at * 2 + 1], c.mono ? 1000 + at : -1000 - at) << c.rate << "/" << c.channels;
    }
    EXPECT_EQ(log.count("Audio timing: buffer=40 ms sync tolerance=10 ms rate=50000"), 1);

    auto bad = packet(10, 48000, 2, stereo);
    EXPECT_FALSE(rig.player.push(bad.data(), bad.size() - 1));
    bad[0] = 'X';
    EXPECT_FALSE(rig.player.push(bad.data(), bad.size()));
    const auto empty = packet(0, 48000, 2, stereo);
    EXPECT_FALSE(rig.player.push(empty.data(), empty.size()));
    // The host's answer to a subscription keeps the path alive but is not sound.
    rig.player.open(48000);
    const auto ack = net::audioAcknowledgement();
    EXPECT_TRUE(rig.player.push(ack.data(), ack.size()));
    EXPECT_EQ(rig.player.bufferedFrames(), 0);
}

// The host lowers its sound to 24 kHz mono for a slow link and raises it again now and then: the
// output stays open at 48 kHz, each 10 ms packet still adds 10 ms, and a tone sent through both
// switches plays on without a jump or a dip.
TEST(AudioPlayer, ALowerRateIsCarriedUpToTheOutputsRateWithoutReopening) {
    PlayerRig rig;
    const double bothSides[2] = {kToneHz[0], kToneHz[0]};  // as mono sound plays
    int64_t next = 0;  // the tone's next frame at 48 kHz
    const auto send = [&](int rate, int channels) {
        // Each packet's frames at its rate fall on the 48 kHz frames after the last one sent.
        const int step = 48000 / rate;
        const int64_t first = next + step - 1;
        const auto p =
            packet(rate / 100, rate, channels, [&](int i, int) { return toneAt(first + int64_t{i} * step, 0); });
        const int before = rig.player.bufferedFrames();
        ASSERT_TRUE(rig.player.push(p.data(), p.size()));
        EXPECT_EQ(rig.player.bufferedFrames() - before, 480) << rate << " Hz, packet at 48 kHz frame " << next;
        next += 480;
        rig.time.advance(10);
    };
    for (int n = 0; n < 4; ++n) send(48000, 2);
    std::vector<int16_t> out;
    for (int n = 0; n < 40; ++n) {
        const bool slow = n >= 5 && n < 25;
        send(slow ? 24000 : 48000, slow ? 1 : 2);
        const auto played = rig.fill();
        if (n > 0) out.insert(out.end(), played.begin(), played.end());  // after the fade-in
    }
    EXPECT_EQ(rig.openedRates, (std::vector<int>{48000}));
    const Heard heard = hear(out, bothSides);
    EXPECT_LT(heard.largestJump, 0.03);
    EXPECT_GT(heard.lowestLoudness, 0.97);  // carried up from 24 kHz, the wave bends a little off the tone
}

// A first packet at 24 kHz opens the output at its rate. 48 kHz sound is better, worth one reopen,
// after which 24 kHz sound is carried up to it. The host's answer to a subscription (at 48 kHz) is
// no sound and reopens nothing.
TEST(AudioPlayer, AFirstPacketOpensAtItsRateAndOnlyAHigherRateReopens) {
    test::LogCapture log;
    PlayerRig rig;
    rig.player.close();
    const auto ramp = [](int i, int) { return static_cast<int16_t>(i); };
    const auto low = packet(240, 24000, 1, ramp), high = packet(480, 48000, 2, ramp);
    const auto answer = net::audioAcknowledgement();
    const std::vector<uint8_t> ack(answer.begin(), answer.end());
    struct Step {
        const char* name;
        const std::vector<uint8_t>& packet;
        int buffered;
        std::vector<int> opened;  // the rates the output opened at, the rig's first included
    };
    const Step steps[] = {
        {"the first packet, at 24 kHz", low, 240, {48000, 24000}},
        {"the host's answer", ack, 240, {48000, 24000}},
        {"48 kHz", high, 480, {48000, 24000, 48000}},
        {"24 kHz again", low, 960, {48000, 24000, 48000}},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(rig.player.push(step.packet.data(), step.packet.size())) << step.name;
        ASSERT_TRUE(log.waitUntil([&] { return rig.player.isOpen(); })) << step.name;
        EXPECT_EQ(rig.player.bufferedFrames(), step.buffered) << step.name;
        std::lock_guard<std::mutex> lock(rig.openedLock);
        EXPECT_EQ(rig.openedRates, step.opened) << step.name;
    }
}

// The receiving thread never waits for the output: packets are kept while it opens.
TEST(AudioPlayer, PacketsAreKeptWhileTheOutputOpens) {
    test::LogCapture log;
    test::ManualClock time;
    test::Gate opening;
    AudioPlayer player(time.clock(), [&](int, int, platform::AudioFill, std::string&) {
        opening.wait();
        return std::make_unique<platform::AudioStream>();
    });
    const auto p = packet(480, 48000, 2, [](int, int) { return int16_t{1}; });
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(player.push(p.data(), p.size()));
    ASSERT_TRUE(opening.waitArrival());
    EXPECT_FALSE(player.isOpen());
    EXPECT_EQ(player.bufferedFrames(), 1920);
    opening.open();
    EXPECT_TRUE(log.waitUntil([&] { return player.isOpen(); }));
}

// Found with the headless guest on a computer without a sound output: "No sound output on this
// computer" was logged twice, by the player and by the status line it was told to. The session
// hears it once, which says it (and logs it) once; the output is tried again later.
TEST(AudioPlayer, NoOutputIsToldOnceAndTriedAgainLater) {
    test::LogCapture log;
    test::ManualClock time;
    std::atomic<int> attempts{0};
    test::Changes attempted;
    GuestApp app;
    std::mutex toldLock;
    std::vector<std::string> told;
    app.statusSet = [&](const std::string& text) {
        std::lock_guard<std::mutex> lock(toldLock);
        told.push_back(text);
    };
    AudioPlayer player(time.clock(), [&](int, int, platform::AudioFill, std::string& why) {
        ++attempts;
        attempted.changed();
        why = "no audio device";
        return std::unique_ptr<platform::AudioStream>();
    });
    // As the sessions tell the status line.
    player.onNoOutput = [&app](const std::string& text) { app.setStatus(text); };
    const auto p = packet(480, 48000, 2, [](int, int) { return int16_t{1}; });
    EXPECT_TRUE(player.push(p.data(), p.size()));
    ASSERT_TRUE(log.waitUntil([&] { return log.count("No sound output on this computer") >= 1; }));
    const int kept = player.bufferedFrames();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(player.push(p.data(), p.size()));
    EXPECT_EQ(player.bufferedFrames(), kept);  // without an output the sound is dropped
    EXPECT_EQ(attempts, 1);
    time.advance(1000);
    EXPECT_TRUE(player.push(p.data(), p.size()));
    EXPECT_TRUE(attempted.waitUntil([&] { return attempts == 2; }));
    player.close();
    std::lock_guard<std::mutex> lock(toldLock);
    EXPECT_EQ(told, (std::vector<std::string>{"No sound output on this computer: no audio device"}));
    EXPECT_EQ(log.count("No sound output on this computer"), 1);
}

// The real output through SDL's file-writing driver: the tone pushed comes out of the device.
TEST(AudioPlayer, PlaysThroughTheSystemOutput) {
    test::LogCapture log;
    test::TempDir dir;
    const std::string file = dir.file("out.raw");
    test::FolderWatch written(dir.path());
    test::ScopedEnvironment driver("SDL_AUDIODRIVER", std::string("disk"));
    test::ScopedEnvironment target("SDL_DISKAUDIOFILE", file);
    AudioPlayer player;
    player.configuredToleranceMs = 60;  // all ten packets are kept while the output opens
    const auto tone = [](int i, int) { return static_cast<int16_t>((i / 24) % 2 ? 8000 : -8000); };  // 1 kHz
    for (int i = 0; i < 10; ++i) {
        const auto p = packet(480, 48000, 2, tone);
        ASSERT_TRUE(player.push(p.data(), p.size()));
    }
    ASSERT_TRUE(log.waitUntil([&] { return player.isOpen(); }));
    std::string raw;
    ASSERT_TRUE(written.waitUntil([&] { return readFile(file, raw) && raw.size() >= 1920 * 8; }));
    player.close();
    readFile(file, raw);
    int loud = 0;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        const auto s = static_cast<int16_t>(static_cast<uint8_t>(raw[i]) | static_cast<uint8_t>(raw[i + 1]) << 8);
        loud += std::abs(s) == 8000;
    }
    EXPECT_GT(loud, 480 * 2 * 5);  // most of the tone, after the silence before the cushion and the fade-in
}

// The host's side of the sound datagram port: answers each subscription as the host does.
TEST(AudioPlayer, DirectUdpSoundStartsWithTheAnswerAndEndsWhenItStops) {
    test::LogCapture log;
    test::ManualClock time;
    platform::Socket host = platform::bindUdp("127.0.0.1", 0);
    const uint16_t port = platform::localAddress(host).port;
    PlayerRig rig;
    std::atomic<bool> stop{false}, active{false};
    std::vector<bool> paths;
    std::thread receiver([&] {
        receiveUdpAudio("127.0.0.1", port, rig.player, stop, active, [&](bool on) { paths.push_back(on); },
                        time.clock());
    });
    uint8_t buffer[64];
    platform::SocketAddress viewer;
    ASSERT_TRUE(platform::waitReadable(host, 5000));
    ASSERT_EQ(platform::receiveFrom(host, buffer, sizeof buffer, &viewer), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "QNAS");
    const auto ack = net::audioAcknowledgement();
    platform::sendTo(host, ack.data(), ack.size(), viewer);
    ASSERT_TRUE(log.waitUntil([&] { return active.load(); }));
    time.advance(3000);
    receiver.join();
    EXPECT_FALSE(active);
    EXPECT_EQ(paths, (std::vector<bool>{true, false}));
    EXPECT_TRUE(log.has("Audio subscribed (UDP) to 127.0.0.1:" + std::to_string(port)));
    EXPECT_TRUE(log.has("Audio over direct UDP from 127.0.0.1"));
    EXPECT_TRUE(log.has("Direct UDP audio stopped for 3000 ms"));

    // A host that never answers is given up after 1.5 s.
    std::thread silent([&] {
        receiveUdpAudio("127.0.0.1", port, rig.player, stop, active, nullptr, time.clock());
    });
    ASSERT_TRUE(platform::waitReadable(host, 5000));
    time.advance(1500);
    silent.join();
    EXPECT_FALSE(active);
    while (platform::waitReadable(host, 0)) platform::receiveFrom(host, buffer, sizeof buffer, &viewer);

    // Found joining through a tenth lost at random: a subscription a second fitted twice in that
    // wait, and one join in a hundred lost both and took its sound over TCP, which the same loss
    // broke up ("too slow for the sound"). One lost on the way is asked again long before.
    std::thread lossy([&] { receiveUdpAudio("127.0.0.1", port, rig.player, stop, active, nullptr, time.clock()); });
    ASSERT_TRUE(platform::waitReadable(host, 5000));
    ASSERT_EQ(platform::receiveFrom(host, buffer, sizeof buffer, &viewer), 4);  // lost
    time.advance(kSoundFirstAskMs);
    ASSERT_TRUE(platform::waitReadable(host, 5000));
    ASSERT_EQ(platform::receiveFrom(host, buffer, sizeof buffer, &viewer), 4);
    platform::sendTo(host, ack.data(), ack.size(), viewer);
    ASSERT_TRUE(log.waitUntil([&] { return active.load(); }));
    stop = true;
    lossy.join();
}

// The sound thread of a direct session: when UDP sound never starts, the TCP sound stream plays
// (its records as long as 512,000 bytes). It tries UDP again now and then, and once the host's
// sound answers over UDP, TCP is closed: after a cut the sound does not stay on TCP for good.
TEST(AudioPlayer, DirectSessionSoundFallsBackToTcpAndReturnsToUdp) {
    const uint32_t length = 512000;
    test::LogCapture log;
    test::ScopedEnvironment driver("SDL_AUDIODRIVER", std::string("dummy"));
    test::ManualClock time;
    GuestApp app;
    app.clock = time.clock();
    platform::Socket udp = platform::bindUdp("127.0.0.1", 0);
    app.ports.audioDatagram = platform::localAddress(udp).port;
    std::atomic<bool> tcpClosed{false};
    test::Changes closed;
    test::RawServer server([&](platform::Socket& connection) {
        std::vector<uint8_t> record(4 + length);
        net::putU32(record.data(), length);
        net::putU32(record.data() + 4, net::kAudioPacketTag);
        net::putU32(record.data() + 8, length - 11);
        net::putU16(record.data() + 12, 48000);
        record[14] = 2;
        platform::sendAll(connection, record.data(), record.size());
        uint8_t byte = 0;
        while (platform::receiveSome(connection, &byte, 1) > 0) {
        }
        tcpClosed = true;
        closed.changed();
    });
    std::thread audio([&] { runDirectAudio(app, "127.0.0.1", server.port(), GuestSettings{}); });
    uint8_t buffer[64];
    platform::SocketAddress guest;
    ASSERT_TRUE(platform::waitReadable(udp, 5000));  // the UDP subscription...
    ASSERT_EQ(platform::receiveFrom(udp, buffer, sizeof buffer, &guest), 4);
    time.advance(1500);  // ...that nobody answers
    ASSERT_TRUE(log.waitUntil([&] { return log.has("audio connected") && log.count("Audio timing:") == 1; }));

    // The try of UDP comes a while later; the host's sound answers it.
    bool tried = false;
    for (int step = 0; step < 40 && !tried; ++step) {
        tried = platform::waitReadable(udp, 100);
        if (!tried) time.advance(500);
    }
    ASSERT_TRUE(tried);
    ASSERT_EQ(platform::receiveFrom(udp, buffer, sizeof buffer, &guest), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "QNAS");
    // That ask is lost on the way, as one in ten is on a lossy link: the try asks again from the
    // same socket long before it ends, rather than staying on TCP for another back-off.
    time.advance(kSoundFirstAskMs);
    ASSERT_TRUE(platform::waitReadable(udp, 5000));
    platform::SocketAddress again;
    ASSERT_EQ(platform::receiveFrom(udp, buffer, sizeof buffer, &again), 4);
    EXPECT_EQ(again.port, guest.port);
    const auto sound = packet(480, 48000, 2, [](int i, int) { return static_cast<int16_t>(i % 2 ? 3000 : -3000); });
    for (int i = 0; i < 5; ++i) platform::sendTo(udp, sound.data(), sound.size(), guest);
    EXPECT_TRUE(closed.waitUntil([&] { return tcpClosed.load(); }));
    for (int i = 0; i < 5; ++i) platform::sendTo(udp, sound.data(), sound.size(), guest);
    EXPECT_TRUE(log.waitUntil([&] { return log.has("Audio over direct UDP from 127.0.0.1"); }));
    app.stopRequested = true;
    audio.join();
    EXPECT_TRUE(log.has("Direct UDP audio unavailable; using TCP audio"));
    EXPECT_TRUE(log.has("Audio back over direct UDP; TCP audio closed"));
    EXPECT_EQ(log.count("Audio timing:"), 1);
}

}  // namespace
}  // namespace qn::guest
