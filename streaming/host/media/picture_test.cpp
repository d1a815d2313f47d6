// The size a screen is sent at, and its conversion to NV12.
#include "streaming/host/media/picture.h"

#include <gtest/gtest.h>

#include <random>

namespace qn::host {
namespace {

TEST(OutputSize, FollowsTheLimitsAndKeepsTheShape) {
    struct Case {
        int width, height, maxHeight, requestedWidth, requestedHeight;
        PictureSize expected;
    };
    const Case cases[] = {
        {1920, 1080, 1080, 1920, 1080, {1920, 1080}},  // sent as it is
        {2560, 1440, 1080, 1920, 1080, {1920, 1080}},
        {3440, 1440, 1080, 1920, 1080, {1920, 802}},  // 803.7 rows, rounded down to even
        {2560, 1440, 720, 1920, 1080, {1280, 720}},
        {1366, 768, 720, 1920, 1080, {1280, 718}},
        {1366, 768, 1080, 1920, 1080, {1366, 768}},
        {1365, 767, 1080, 1920, 1080, {1364, 766}},  // odd sides lose a pixel
        {3840, 2160, 0, 3840, 2160, {3840, 2160}},  // no limit: the screen's own size
        {3840, 2160, 0, 1280, 720, {1280, 720}},  // the viewer's size
        {1920, 1080, 1080, 100, 50, {320, 180}},  // never below 320 x 180
        {1080, 1920, 1080, 1920, 1080, {606, 1080}},  // a portrait monitor keeps its shape
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outputSize(c.width, c.height, c.maxHeight, c.requestedWidth, c.requestedHeight), c.expected)
            << c.width << "x" << c.height << " limit " << c.maxHeight;
    }
}

// A screen picture of width x height, 4 bytes a pixel, with `pad` unused bytes after each row.
struct Screen {
    int width, height, stride;
    std::vector<uint8_t> bytes;
    Screen(int w, int h, int pad = 0)
        : width(w), height(h), stride(w * 4 + pad), bytes(static_cast<size_t>(stride) * h) {}
    void set(int x, int y, uint8_t red, uint8_t green, uint8_t blue) {
        uint8_t* p = bytes.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
        p[0] = blue;
        p[1] = green;
        p[2] = red;
    }
};

TEST(ConvertToNv12, LimitedRangeLumaAndAveragedChroma) {
    // One 2 x 2 block of white, black, red and blue, on rows with padding.
    Screen screen(2, 2, 8);
    screen.set(0, 0, 255, 255, 255);
    screen.set(1, 0, 0, 0, 0);
    screen.set(0, 1, 255, 0, 0);
    screen.set(1, 1, 0, 0, 255);
    std::vector<uint8_t> nv12;
    convertToNv12(screen.bytes.data(), screen.stride, 2, 2, {2, 2}, nv12);
    // Luma 235 white, 16 black, 82 red, 41 blue; the block's mean is (127, 63, 127): U 147, V 152.
    EXPECT_EQ(nv12, (std::vector<uint8_t>{235, 16, 82, 41, 147, 152}));

    Screen red(2, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) red.set(x, y, 255, 0, 0);
    }
    convertToNv12(red.bytes.data(), red.stride, 2, 2, {2, 2}, nv12);
    EXPECT_EQ(nv12, (std::vector<uint8_t>{82, 82, 82, 82, 90, 240}));
}

TEST(ConvertToNv12, ScalingTakesTheNearestPixel) {
    // 4 x 4 to 2 x 2 takes the pixels at (0, 0), (2, 0), (0, 2) and (2, 2).
    Screen screen(4, 4);
    screen.set(0, 0, 255, 255, 255);
    screen.set(2, 0, 255, 255, 255);
    screen.set(0, 2, 255, 255, 255);
    screen.set(2, 2, 255, 255, 255);
    std::vector<uint8_t> nv12;
    convertToNv12(screen.bytes.data(), screen.stride, 4, 4, {2, 2}, nv12);
    EXPECT_EQ(nv12, (std::vector<uint8_t>{235, 235, 235, 235, 128, 128}));
}

TEST(ConvertToNv12, AgreesWithThePixelByPixelRule) {
    struct Case {
        int width, height, pad;
        PictureSize out;
    };
    const Case cases[] = {
        {64, 36, 12, {64, 36}},  // the screen's own size, read straight
        {96, 54, 0, {64, 36}},  // scaled down
        {65, 37, 4, {64, 36}},  // odd sides lose a pixel
        {34, 20, 0, {64, 36}},  // scaled up
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        Screen screen(c.width, c.height, c.pad);
        for (uint8_t& byte : screen.bytes) byte = static_cast<uint8_t>(random());
        std::vector<uint8_t> fast, reference;
        convertToNv12(screen.bytes.data(), screen.stride, c.width, c.height, c.out, fast);
        convertToNv12Reference(screen.bytes.data(), screen.stride, c.width, c.height, c.out, reference);
        EXPECT_EQ(fast, reference) << c.width << "x" << c.height;
        EXPECT_EQ(fast.size(), static_cast<size_t>(c.out.width * c.out.height * 3 / 2));
    }
}

}  // namespace
}  // namespace qn::host
