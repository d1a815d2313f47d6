#include "platform/linux/video_decoder/picture_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace qn::platform {
namespace {

using Bgra = std::array<int, 4>;

Bgra at(const std::vector<uint8_t>& out, size_t pixel) {
    return {out[pixel * 4], out[pixel * 4 + 1], out[pixel * 4 + 2], out[pixel * 4 + 3]};
}

TEST(PictureConversion, IntegerFormulaWithClamping) {
    struct Case {
        int y, u, v;
        Bgra expected;
    };
    const Case cases[] = {
        {16, 128, 128, {0, 0, 0, 255}},
        {235, 128, 128, {255, 255, 255, 255}},
        {81, 90, 240, {0, 0, 255, 255}},  // blue would be -1
        {0, 0, 0, {0, 135, 0, 255}},      // every sum negative but green's
        {255, 255, 255, {255, 125, 255, 255}},
        {128, 128, 128, {130, 130, 130, 255}},
    };
    for (const Case& c : cases) {
        uint8_t out[4];
        yuvToBgra(c.y, c.u, c.v, out);
        EXPECT_EQ((Bgra{out[0], out[1], out[2], out[3]}), c.expected) << c.y << " " << c.u << " " << c.v;
    }
}

// A 4x2 picture with padded rows: pixels 0-1 and 2-3 share chroma; the padding bytes (0xEE) must
// never reach the output.
TEST(PictureConversion, PlanesAreReadThroughTheirOwnPitches) {
    const int width = 4, height = 2;
    const std::vector<uint8_t> y = {16, 16, 235, 235, 0xEE, 0xEE,  //
                                    81, 81, 16, 16, 0xEE, 0xEE};
    const std::vector<uint8_t> u = {128, 90, 0xEE};
    const std::vector<uint8_t> v = {128, 240, 0xEE};
    std::vector<uint8_t> planar(width * height * 4);
    convertI420ToBgra(y.data(), 6, u.data(), 3, v.data(), 3, width, height, planar.data());
    const std::vector<uint8_t> uv = {128, 128, 90, 240, 0xEE, 0xEE};
    std::vector<uint8_t> semi(width * height * 4);
    convertNv12ToBgra(y.data(), 6, uv.data(), 6, width, height, semi.data());
    EXPECT_EQ(planar, semi);

    const int expectedYuv[8][3] = {{16, 128, 128}, {16, 128, 128}, {235, 90, 240}, {235, 90, 240},
                                   {81, 128, 128}, {81, 128, 128}, {16, 90, 240},  {16, 90, 240}};
    for (size_t pixel = 0; pixel < 8; ++pixel) {
        uint8_t expected[4];
        yuvToBgra(expectedYuv[pixel][0], expectedYuv[pixel][1], expectedYuv[pixel][2], expected);
        EXPECT_EQ(at(planar, pixel), (Bgra{expected[0], expected[1], expected[2], 255})) << pixel;
    }
}

// The row code works sixteen or two pixels at a time: the ends of rows, an odd width's last pixel
// with its own chroma sample, and every pixel matches the one-pixel formula.
TEST(PictureConversion, RowsOfAnyWidthMatchTheFormula) {
    for (const int width : {1, 5, 16, 34, 47}) {
        const int height = 3, chromaWidth = (width + 1) / 2, chromaRows = 2;
        std::vector<uint8_t> y(width * height), u(chromaWidth * chromaRows), v(chromaWidth * chromaRows);
        for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i * 37 + 11);
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = static_cast<uint8_t>(i * 53 + 7);
            v[i] = static_cast<uint8_t>(i * 91);
        }
        std::vector<uint8_t> out(width * height * 4);
        convertI420ToBgra(y.data(), width, u.data(), chromaWidth, v.data(), chromaWidth, width, height, out.data());
        for (int row = 0; row < height; ++row) {
            for (int x = 0; x < width; ++x) {
                uint8_t expected[4];
                const int c = (row / 2) * chromaWidth + x / 2;
                yuvToBgra(y[row * width + x], u[c], v[c], expected);
                EXPECT_EQ(at(out, row * width + x), (Bgra{expected[0], expected[1], expected[2], 255}))
                    << width << " " << x << "," << row;
            }
        }
    }
}

// Every luma value with chroma samples across their whole range, in both plane layouts, gives
// what the one-pixel formula gives: the fast code reorders the arithmetic, never the result.
TEST(PictureConversion, EveryValueMatchesTheFormula) {
    const int width = 512, height = 2;  // two pixels per chroma sample, one chroma row
    std::vector<uint8_t> y(width * height), u(width / 2), v(width / 2), uv(width);
    for (int uValue = 0; uValue < 256; uValue += 5) {
        for (int x = 0; x < width; ++x) y[x] = y[width + x] = static_cast<uint8_t>(x / 2);
        for (int c = 0; c < width / 2; ++c) {
            u[c] = uv[2 * c] = static_cast<uint8_t>(uValue);
            v[c] = uv[2 * c + 1] = static_cast<uint8_t>((c * 7 + uValue) % 256);
        }
        std::vector<uint8_t> planar(width * height * 4), semi(width * height * 4);
        convertI420ToBgra(y.data(), width, u.data(), width / 2, v.data(), width / 2, width, height, planar.data());
        convertNv12ToBgra(y.data(), width, uv.data(), width, width, height, semi.data());
        ASSERT_EQ(planar, semi) << uValue;
        for (int x = 0; x < width; ++x) {
            uint8_t expected[4];
            yuvToBgra(y[x], u[x / 2], v[x / 2], expected);
            ASSERT_EQ(at(planar, x), (Bgra{expected[0], expected[1], expected[2], 255})) << uValue << " " << x;
        }
    }
}

}  // namespace
}  // namespace qn::platform
