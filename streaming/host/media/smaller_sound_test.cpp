// The smaller sound a slow link is sent, from a block of the full sound.
#include "streaming/host/media/smaller_sound.h"

#include <gtest/gtest.h>

#include <cmath>

#include "streaming/net/byte_order.h"

namespace qn::host {
namespace {

// A block of tones, left and right, as the capture hands it over; how loud the smaller sound
// plays it, beside the loudness each side had.
double loudnessOf(double leftHz, double rightHz, double rightSign) {
    constexpr double kLoudness = 10000;
    std::vector<uint8_t> block(net::kAudioBlockBytes);
    for (size_t i = 0; i < net::kAudioBlockFrames; ++i) {
        const double t = static_cast<double>(i) / net::kAudioRate;
        const auto left = static_cast<int16_t>(kLoudness * std::sin(2 * M_PI * leftHz * t));
        const auto right = static_cast<int16_t>(rightSign * kLoudness * std::sin(2 * M_PI * rightHz * t));
        net::putU16(block.data() + i * 4, static_cast<uint16_t>(left));
        net::putU16(block.data() + i * 4 + 2, static_cast<uint16_t>(right));
    }
    const std::vector<uint8_t> packet = smallerSoundPacket(block.data());
    const auto read = net::readAudioPacket(packet.data(), packet.size());
    EXPECT_TRUE(read);
    if (!read) return -1;
    EXPECT_EQ(read->rate, kSmallerSoundRate);
    EXPECT_EQ(read->channels, 1);
    EXPECT_EQ(read->length, kSmallerSoundBytes);
    EXPECT_EQ(packet.size(), net::kAudioHeaderSize + kSmallerSoundBytes);
    // Away from the block's edges, where the frames beyond it are stood in for.
    double power = 0;
    int n = 0;
    for (size_t i = 2; i + 2 < kSmallerSoundBytes / 2; ++i, ++n) {
        const double v = static_cast<int16_t>(net::getU16(read->samples + 2 * i));
        power += v * v;
    }
    return std::sqrt(2 * power / n) / kLoudness;
}

TEST(SmallerSound, BothSidesMixedAndWhatTheLowerRateCannotHoldLeftOut) {
    struct Case {
        const char* what;
        double leftHz, rightHz, rightSign;
        double least, most;  // its loudness
    };
    const Case cases[] = {
        {"a low tone on both sides", 500, 500, 1, 0.98, 1.02},
        {"a low tone, one side the other's opposite", 500, 500, -1, 0, 0.01},
        {"a low tone on one side, silence on the other", 500, 0, 1, 0.49, 0.51},
        {"at a sixth of the full rate", 8000, 8000, 1, 0.72, 0.78},
        {"near half the full rate: it would fold back", 22000, 22000, 1, 0, 0.05},
    };
    for (const Case& c : cases) {
        const double loudness = loudnessOf(c.leftHz, c.rightHz, c.rightSign);
        EXPECT_GE(loudness, c.least) << c.what;
        EXPECT_LE(loudness, c.most) << c.what;
    }
    // Its cost on the wire, beside the full sound's (one piece of 533 bytes, two of 2007).
    EXPECT_NEAR(kSmallerSoundCost, 533.0 / 2007.0, 1e-9);
    EXPECT_EQ(packetShareOf(kSmallerSoundCost), 1);
    EXPECT_NEAR(packetShareOf(kSmallerSoundCost / 2), 0.5, 1e-9);
    EXPECT_EQ(packetShareOf(1), 1);
}

}  // namespace
}  // namespace qn::host
