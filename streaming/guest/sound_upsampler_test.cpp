#include "streaming/guest/sound_upsampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace qn::guest {
namespace {

constexpr int kOutRate = 48000;

// 16-bit little-endian samples of `frames` frames, `channels` to a frame; sample s of frame i is
// value(i, s).
std::vector<uint8_t> samples(int frames, int channels, const std::function<int16_t(int64_t, int)>& value) {
    std::vector<uint8_t> bytes(static_cast<size_t>(frames) * channels * 2);
    for (int i = 0; i < frames; ++i) {
        for (int s = 0; s < channels; ++s) {
            const auto v = static_cast<uint16_t>(value(i, s));
            bytes[(static_cast<size_t>(i) * channels + s) * 2] = static_cast<uint8_t>(v & 0xff);
            bytes[(static_cast<size_t>(i) * channels + s) * 2 + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
    return bytes;
}

// A steady tone, 440 Hz on the left and 660 Hz on the right (one channel carries the left).
constexpr double kSineHz[2] = {440, 660};
constexpr double kSineLoudness = 12000;
double sineAt(double seconds, int side) { return kSineLoudness * std::sin(2 * M_PI * kSineHz[side] * seconds); }

// Packets carried up to 48 kHz one after another, as the player takes them.
struct Upsampled {
    Upsampling state;
    std::vector<int16_t> out;  // every frame so far
    std::vector<int16_t> packet;  // the last packet's frames
    int send(const std::vector<uint8_t>& bytes, int channels, int rate) {
        const int frames = static_cast<int>(bytes.size()) / (channels * 2);
        const int n = upsample(state, bytes.data(), frames, channels, rate, kOutRate, packet);
        EXPECT_EQ(packet.size(), static_cast<size_t>(n) * 2);
        out.insert(out.end(), packet.begin(), packet.end());
        return n;
    }
};

// Many packets of a tone: the frames out keep to frames in * 48000 / rate after every packet, the
// tone plays on at 48 kHz where it was (a drift or a step at a packet border would show), and the
// packets give what the whole stream in one piece gives.
TEST(SoundUpsampler, ATonePlaysOnAtTheOutputsRateWithoutDrift) {
    struct Case {
        const char* name;
        int rate, channels;
        std::function<int(int)> frames;  // of packet n
    };
    const Case cases[] = {
        {"24 kHz mono", 24000, 1, [](int) { return 240; }},
        {"24 kHz stereo", 24000, 2, [](int) { return 240; }},
        {"44.1 kHz stereo", 44100, 2, [](int) { return 441; }},
        {"44.1 kHz in packets of any length", 44100, 2, [](int n) { return 1 + n * 37 % 500; }},
        {"48 kHz, as sent", 48000, 2, [](int) { return 480; }},
    };
    for (const Case& c : cases) {
        const auto tone = [&c](int64_t frame, int side) {
            return static_cast<int16_t>(std::lround(sineAt(static_cast<double>(frame) / c.rate, side)));
        };
        Upsampled packets;
        int64_t sent = 0;
        for (int n = 0; n < 300; ++n) {
            const int frames = c.frames(n);
            const int64_t first = sent;
            packets.send(samples(frames, c.channels, [&](int64_t i, int s) { return tone(first + i, s); }), c.channels,
                         c.rate);
            sent += frames;
            ASSERT_EQ(static_cast<int64_t>(packets.out.size() / 2), sent * kOutRate / c.rate) << c.name << " " << n;
        }
        // Output frame j falls (j + 1) * rate / 48000 input frames after the frame before the first
        // (the first itself stands in for it).
        double worst = 0;
        for (size_t j = 0; j < packets.out.size() / 2; ++j) {
            const double inFrame = static_cast<double>(j + 1) * c.rate / kOutRate - 1;
            if (inFrame < 0) continue;
            for (int s = 0; s < 2; ++s) {
                const double expected = sineAt(inFrame / c.rate, c.channels == 1 ? 0 : s);
                worst = std::max(worst, std::abs(packets.out[j * 2 + s] - expected));
            }
        }
        EXPECT_LT(worst, 0.005 * kSineLoudness) << c.name;

        Upsampled whole;
        whole.send(samples(static_cast<int>(sent), c.channels, tone), c.channels, c.rate);
        EXPECT_EQ(packets.out, whole.out) << c.name;
    }
}

// A packet at another rate goes on from the last frame before it; the first one after a reset,
// which has none, from its own first frame. At the output's rate the frames are as sent.
TEST(SoundUpsampler, ARateChangeGoesOnFromTheLastFrameBeforeIt) {
    struct Step {
        const char* name;
        int rate, channels, frames;
        std::function<int16_t(int64_t i, int s)> in;
        int outFrames;
        std::function<int16_t(int64_t j, int s)> out;
    };
    const auto constant = [](int16_t left, int16_t right) {
        return [left, right](int64_t, int s) { return s == 0 ? left : right; };
    };
    const auto ramp = [](int64_t i, int s) { return static_cast<int16_t>(s == 0 ? 10 * i : -10 * i); };
    const Step steps[] = {
        {"the first, at 24 kHz", 24000, 1, 240, constant(3000, 3000), 480, constant(3000, 3000)},
        {"48 kHz", 48000, 2, 480, constant(1000, -1000), 480, constant(1000, -1000)},
        {"24 kHz again", 24000, 1, 240, constant(3000, 3000), 480,
         [](int64_t j, int s) { return static_cast<int16_t>(j > 0 ? 3000 : s == 0 ? 2000 : 1000); }},
        {"48 kHz again", 48000, 2, 480, ramp, 480, ramp},
    };
    Upsampled stream;
    for (const Step& step : steps) {
        ASSERT_EQ(stream.send(samples(step.frames, step.channels, step.in), step.channels, step.rate), step.outFrames)
            << step.name;
        for (int j = 0; j < step.outFrames; ++j) {
            for (int s = 0; s < 2; ++s) {
                ASSERT_EQ(stream.packet[static_cast<size_t>(j) * 2 + s], step.out(j, s)) << step.name << " " << j;
            }
        }
    }
}

}  // namespace
}  // namespace qn::guest
