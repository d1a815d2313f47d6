/*
 * Runs H.264 units from the real encoder through the decoder and checks the pixels and whether
 * each call yields a picture. Both tests use one decoder across several units, so the order of the
 * calls matters: a later result depends on the references and parameter sets that earlier units
 * left behind.
 */
#include "platform/video_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/video_encoder/test_support/test_units.h"

namespace qn::platform {
namespace {

using test::Nv12Picture;
using test::TestUnits;
using test::Yuv;

// Red, green, blue and white in limited-range BT.601.
const Yuv kQuadrants[4] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {235, 128, 128}};

// A failure here only records why, so each caller must still assert the pointer before using it.
std::unique_ptr<VideoDecoder> makeDecoder() {
    std::string why;
    auto decoder = VideoDecoder::create(why);
    EXPECT_TRUE(decoder) << why;
    return decoder;
}

struct Picture {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;

    // Rows have no padding: at width 642, pixel (160, 90) starts at byte (90 * 642 + 160) * 4 =
    // 231760. Nothing checks the bounds.
    const uint8_t* at(int x, int y) const { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

// Colours may drift by 12 through lossy coding and integer rounding (the green quadrant's exact
// blue is already 1, not 0); alpha must be exact.
bool near(const uint8_t* bgra, int b, int g, int r) {
    return std::abs(bgra[0] - b) <= 12 && std::abs(bgra[1] - g) <= 12 && std::abs(bgra[2] - r) <= 12 && bgra[3] == 255;
}

TEST(VideoDecoder, DecodesEachUnitAtOnceAtThePicturesOwnSize) {
    // 1080, 642 and 362 are not multiples of 16, so the coded picture is larger and must be
    // cropped.
    const int sizes[][2] = {{1920, 1080}, {1280, 720}, {642, 362}};
    for (const auto& size : sizes) {
        TestUnits encoder(size[0], size[1]);
        auto decoder = makeDecoder();
        ASSERT_TRUE(decoder);
        for (int n = 0; n < 4; ++n) {
            const auto unit = encoder.encode(test::quadrantPicture(size[0], size[1], kQuadrants), n == 0);
            ASSERT_FALSE(unit.empty());
            Picture p;
            ASSERT_TRUE(decoder->decode(unit.data(), unit.size(), p.pixels, p.width, p.height)) << n;
            ASSERT_EQ(p.width, size[0]);
            ASSERT_EQ(p.height, size[1]);
            ASSERT_EQ(p.pixels.size(), static_cast<size_t>(size[0]) * size[1] * 4);
            const int qx = size[0] / 4, qy = size[1] / 4;
            EXPECT_TRUE(near(p.at(qx, qy), 0, 0, 255));
            EXPECT_TRUE(near(p.at(3 * qx, qy), 0, 255, 0));
            EXPECT_TRUE(near(p.at(qx, 3 * qy), 255, 0, 0));
            EXPECT_TRUE(near(p.at(3 * qx, 3 * qy), 255, 255, 255));
        }
    }
}

TEST(VideoDecoder, CutUnitsAndUnitsWithoutReferencesGiveNoPicture) {
    TestUnits encoder(640, 360);
    std::vector<std::vector<uint8_t>> units;
    for (int n = 0; n < 4; ++n) units.push_back(encoder.encode(test::movingPicture(640, 360, n), n == 0 || n == 3));
    // 0x65 & 0x1F is 5, so this claims to be a keyframe slice.
    const uint8_t junk[] = {0, 0, 0, 1, 0x65, 0xff, 0x13, 0x77, 0x01, 0x00};
    // The keyframe's last slice starts at its last start code.
    size_t lastSlice = 0;
    for (size_t i = 0; i + 3 < units[3].size(); ++i) {
        if (units[3][i] == 0 && units[3][i + 1] == 0 && units[3][i + 2] == 1) lastSlice = i;
    }
    struct Step {
        size_t unit;
        size_t cut;  // bytes left off the end
        bool picture;
    };
    // With 1000 bytes and lastSlice at 800, the third step cuts 201 and keeps 799, ending one byte
    // before the start code.
    const Step steps[] = {
        {1, 0, false},                                 // a picture before any keyframe
        {0, units[0].size() / 2, false},               // a keyframe cut in half
        {3, units[3].size() - lastSlice + 1, false},   // a keyframe without its last slice
        {3, 0, true},                                  // the whole keyframe
        {2, 25, false},                                // a picture with its tail cut
    };
    // The whole keyframe must decode after three refused units, so damage may not stick to the
    // decoder.
    auto decoder = makeDecoder();
    ASSERT_TRUE(decoder);
    Picture p;
    for (const Step& step : steps) {
        const auto& unit = units[step.unit];
        EXPECT_EQ(decoder->decode(unit.data(), unit.size() - step.cut, p.pixels, p.width, p.height), step.picture)
            << "unit " << step.unit << " cut " << step.cut;
    }
    EXPECT_FALSE(decoder->decode(junk, sizeof junk, p.pixels, p.width, p.height));
    EXPECT_FALSE(decoder->decode(junk, 0, p.pixels, p.width, p.height));
}

}  // namespace
}  // namespace qn::platform
