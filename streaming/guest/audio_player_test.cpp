#include "streaming/guest/audio_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "foundation/paths.h"
#include "platform/sockets.h"
#include "streaming/guest/direct_session.h"
#include "streaming/guest/test_support/log_capture.h"
#include "streaming/guest/test_support/test_clock.h"
#include "streaming/guest/test_support/test_servers.h"
#include "streaming/net/audio_messages.h"
#include "testing/eventually.h"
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

// A player whose output the test drives: the opened stream is silent and fill is called by hand.
struct PlayerRig {
    test::ManualClock time;
    std::vector<int> openedRates;
    AudioPlayer player{time.clock(), [this](int rate, int, platform::AudioFill, std::string&) {
                           openedRates.push_back(rate);
                           return std::make_unique<platform::AudioStream>();
                       }};
    int next = 0;  // the running frame number, which is also each frame's sample value

    void push(int frames) {
        const int first = next;
        const auto p = packet(frames, 48000, 2, [first](int i, int) { return static_cast<int16_t>(first + i); });
        ASSERT_TRUE(player.push(p.data(), p.size()));
        next += frames;
    }
    std::vector<int16_t> fill() {
        std::vector<int16_t> out(kF * 2, -1);
        player.fill(out.data(), kF);
        return out;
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

TEST(AudioPlayer, SkipsAheadWithACrossfadeWhenTooFarBehind) {
    struct Case {
        int buffered;
        int skipped;
    };
    for (const Case c : {Case{3000, 120}, Case{2930, 50}, Case{2880, 0}, Case{900, 0}}) {
        PlayerRig rig;
        int fills = 1;
        while (c.buffered + kF * fills < 1920) ++fills;
        rig.push(c.buffered + kF * fills);
        for (int i = 0; i < fills; ++i) rig.fill();  // started; the fade-in is spent
        ASSERT_EQ(rig.player.bufferedFrames(), c.buffered);
        const int first = kF * fills;
        const auto out = rig.fill();
        EXPECT_EQ(rig.player.bufferedFrames(), c.buffered - kF - c.skipped) << c.buffered;
        if (c.skipped == 120) {
            EXPECT_EQ(out[0], first);  // the crossfade starts on the frame that was due
            const float w = 72.0f / 144;
            EXPECT_EQ(out[72 * 2], static_cast<int16_t>(w * (first + 120 + 72) + (1 - w) * (first + 72)));
            EXPECT_EQ(out[144 * 2], first + 120 + 144);  // after 144 frames only the skipped-ahead sound
        } else {
            EXPECT_EQ(out[300 * 2], first + c.skipped + 300) << c.buffered;
        }
    }
}

TEST(AudioPlayer, ABurstCutsTheOldestSound) {
    test::LogCapture log;
    PlayerRig rig;
    rig.push(9000);
    rig.push(480);
    EXPECT_EQ(rig.player.bufferedFrames(), 9480);
    rig.push(20);
    rig.push(480);
    EXPECT_EQ(rig.player.bufferedFrames(), 9600);
    EXPECT_EQ(rig.player.maxFillFrames(), 9600);
    EXPECT_EQ(rig.player.takeNotices(), (std::vector<std::string>{"Audio burst; cut 7 ms"}));
}

TEST(AudioPlayer, RunningDryFadesOutAndWidensTheCushionUpToItsCeiling) {
    PlayerRig rig;
    rig.push(2020);
    for (int i = 0; i < 4; ++i) rig.fill();
    ASSERT_EQ(rig.player.bufferedFrames(), 100);
    const int first = rig.next - 100;
    const auto out = rig.fill();
    EXPECT_EQ(out[0], first);
    EXPECT_EQ(out[50 * 2], static_cast<int16_t>((first + 50) * 0.5f));
    EXPECT_EQ(std::vector<int16_t>(out.begin() + 100 * 2, out.end()), std::vector<int16_t>(380 * 2, 0));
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
        {44100, 2, false, 44100},  // another rate reopens with an empty buffer
    };
    for (const Case& c : cases) {
        auto p = packet(2400, c.rate, c.channels == 0 ? 2 : c.channels, stereo);
        p[10] = static_cast<uint8_t>(c.channels);
        rig.player.open(48000);
        ASSERT_TRUE(rig.player.push(p.data(), p.size()));
        EXPECT_EQ(rig.player.bufferedFrames(), 2400) << c.channels;
        EXPECT_EQ(rig.openedRates.back(), c.openedAt);
        const int frames = c.openedAt / 100;
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        rig.player.fill(out.data(), frames);
        const int at = c.openedAt * 5 / 1000;  // the first frame after the fade-in
        EXPECT_EQ(out[at * 2], 1000 + at) << c.rate << "/" << c.channels;
        EXPECT_EQ(out[at * 2 + 1], c.mono ? 1000 + at : -1000 - at) << c.rate << "/" << c.channels;
    }
    EXPECT_EQ(log.count("Audio timing: buffer=40 ms sync tolerance=10 ms rate=44100"), 1);

    auto bad = packet(10, 48000, 2, stereo);
    EXPECT_FALSE(rig.player.push(bad.data(), bad.size() - 1));
    bad[0] = 'X';
    EXPECT_FALSE(rig.player.push(bad.data(), bad.size()));
    const auto empty = packet(0, 48000, 2, stereo);
    EXPECT_FALSE(rig.player.push(empty.data(), empty.size()));
}

TEST(AudioPlayer, NoOutputIsToldOnceAndTriedAgainLater) {
    test::LogCapture log;
    test::ManualClock time;
    int attempts = 0;
    std::vector<std::string> told;
    AudioPlayer player(time.clock(), [&](int, int, platform::AudioFill, std::string& why) {
        ++attempts;
        why = "no audio device";
        return std::unique_ptr<platform::AudioStream>();
    });
    player.onNoOutput = [&](const std::string& text) { told.push_back(text); };
    const auto p = packet(480, 48000, 2, [](int, int) { return int16_t{1}; });
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(player.push(p.data(), p.size()));
    EXPECT_EQ(attempts, 1);
    time.advance(1000);
    EXPECT_TRUE(player.push(p.data(), p.size()));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(told, (std::vector<std::string>{"No sound output on this computer: no audio device"}));
    EXPECT_EQ(log.count("No sound output on this computer"), 1);
}

// The real output through SDL's file-writing driver: the tone pushed comes out of the device.
TEST(AudioPlayer, PlaysThroughTheSystemOutput) {
    test::TempDir dir;
    const std::string file = dir.file("out.raw");
    test::ScopedEnvironment driver("SDL_AUDIODRIVER", std::string("disk"));
    test::ScopedEnvironment target("SDL_DISKAUDIOFILE", file);
    AudioPlayer player;
    const auto tone = [](int i, int) { return static_cast<int16_t>((i / 24) % 2 ? 8000 : -8000); };  // 1 kHz
    for (int i = 0; i < 10; ++i) {
        const auto p = packet(480, 48000, 2, tone);
        ASSERT_TRUE(player.push(p.data(), p.size()));
    }
    ASSERT_TRUE(player.isOpen());
    std::string raw;
    ASSERT_TRUE(test::eventually([&] { return readFile(file, raw) && raw.size() >= 1920 * 8; }));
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
    ASSERT_TRUE(test::eventually([&] { return active.load(); }));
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
}

// The sound thread of a direct session: when UDP sound never starts, the TCP sound stream plays
// (its records as long as 512,000 bytes).
TEST(AudioPlayer, DirectSessionSoundFallsBackToTcp) {
    {
        const uint32_t length = 512000;
        test::LogCapture log;
        test::ScopedEnvironment driver("SDL_AUDIODRIVER", std::string("dummy"));
        test::ManualClock time;
        GuestApp app;
        app.clock = time.clock();
        platform::Socket udp = platform::bindUdp("127.0.0.1", 0);
        app.ports.audioDatagram = platform::localAddress(udp).port;
        test::RawServer server([length](platform::Socket& connection) {
            std::vector<uint8_t> record(4 + length);
            net::putU32(record.data(), length);
            if (length >= 11) {
                net::putU32(record.data() + 4, net::kAudioPacketTag);
                net::putU32(record.data() + 8, length - 11);
                net::putU16(record.data() + 12, 48000);
                record[14] = 2;
            }
            platform::sendAll(connection, record.data(), record.size());
        });
        std::thread audio([&] { runDirectAudio(app, "127.0.0.1", server.port(), Settings{}); });
        ASSERT_TRUE(platform::waitReadable(udp, 5000));  // the UDP subscription...
        time.advance(1500);                                 // ...that nobody answers
        audio.join();
        EXPECT_TRUE(log.has("Direct UDP audio unavailable; using TCP audio"));
        EXPECT_TRUE(log.has("audio connected"));
        EXPECT_EQ(log.count("Audio timing:"), 1);
    }
}

}  // namespace
}  // namespace qn::guest
