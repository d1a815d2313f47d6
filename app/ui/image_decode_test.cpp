#include "app/ui/image_decode.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "app/ui/fuzz/image_samples.h"

namespace qn::images {
namespace {

// The process's peak memory so far, in MiB (it only ever grows).
long peakMemoryMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void expectColour(const DecodedImage& image, int r, int g, int b, const std::string& what) {
    ASSERT_FALSE(image.pixels.empty()) << what;
    const size_t middle = (static_cast<size_t>(image.height / 2) * image.width + image.width / 2) * 4;
    EXPECT_NEAR(image.pixels[middle], r, 4) << what;
    EXPECT_NEAR(image.pixels[middle + 1], g, 4) << what;
    EXPECT_NEAR(image.pixels[middle + 2], b, 4) << what;
    EXPECT_EQ(image.pixels[middle + 3], 255) << what;
}

TEST(ImageDecode, EveryFormatIsPickedByItsBytesAndDecodesToItsColour) {
    for (const test::NamedSample& sample : test::goodImageSamples()) {
        SCOPED_TRACE(sample.name);
        const std::string format(imageFormat(sample.bytes));
        EXPECT_NE(sample.name.find(format), std::string::npos) << format;
        std::string why;
        const std::optional<DecodedImage> image = decodeImage(sample.bytes, 720, why);
        ASSERT_TRUE(image.has_value()) << why;
        EXPECT_EQ(image->width, 40);
        EXPECT_EQ(image->height, 30);
        ASSERT_EQ(image->pixels.size(), 40u * 30u * 4u);
        if (sample.name == "cmyk jpeg") {
            expectColour(*image, 255, 128, 0, sample.name);  // inverted CMYK: colour times black
        } else {
            expectColour(*image, 200, 100, 50, sample.name);
        }
    }
    // Decoded by content: the wrong name on a file does not matter, and what no decoder takes fails.
    EXPECT_EQ(imageFormat("<html>not a picture</html>"), "");
    std::string why;
    EXPECT_FALSE(decodeImage("<html>not a picture</html>", 720, why));
    EXPECT_FALSE(decodeImage("", 720, why));
}

TEST(ImageDecode, SizesOverTheLimitsAreRefused) {
    struct Case {
        uint64_t width, height;
        bool decodable;
    };
    const Case cases[] = {
        {16384, 4096, true},    // 64 megapixels exactly
        {16384, 4097, false},   // just over
        {8193, 8193, false},
        {16385, 1, false},      // a side too long
        {1, 16384, true},
        {0, 10, false},
        {10, 0, false},
        {UINT64_MAX, UINT64_MAX, false},
    };
    for (const Case& c : cases) EXPECT_EQ(decodableSize(c.width, c.height), c.decodable) << c.width << "x" << c.height;
}

// Crafted files: a table longer than JPEG allows (stb_image's reader wrote past its tables on it),
// and small files that claim gigapixels. Each is refused without decoding a pixel, so memory stays
// where it was.
TEST(ImageDecode, CraftedFilesAreRefusedWithoutDecodingThem) {
    const std::vector<test::NamedSample> crafted = test::craftedImages();
    const long before = peakMemoryMiB();
    for (const test::NamedSample& sample : crafted) {
        std::string why;
        EXPECT_FALSE(decodeImage(sample.bytes, 720, why)) << sample.name;
    }
    EXPECT_LT(peakMemoryMiB() - before, 64) << "a crafted file was decoded at its claimed size";
}

// What decoding the bytes in a process of its own did: the size it gave (0 x 0 when refused), what
// it said of a refusal, and how far the process's peak memory grew meanwhile.
struct Decoded {
    int width = 0;
    int height = 0;
    bool refused = false;  // with a refusal text
    long peakGrowthMiB = -1;
};

Decoded decodeInChild(const std::string& bytes) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        const long before = peakMemoryMiB();
        std::string refusal;
        const std::optional<DecodedImage> image = decodeImage(bytes, 720, refusal);
        Decoded result;
        if (image) {
            result.width = image->width;
            result.height = image->height;
        }
        result.refused = !refusal.empty();
        result.peakGrowthMiB = peakMemoryMiB() - before;
        const bool told = write(pipeFds[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
        _exit(told ? 0 : 1);
    }
    close(pipeFds[1]);
    Decoded result;
    if (child < 0 || read(pipeFds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) result = {};
    close(pipeFds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return result;
}

// Small files that declare far more pixels than a cover is drawn with: each is decoded to the
// capped size, or refused (and says why) where its decoder would hold the whole declared picture.
// Either way it costs at most kMaxDecodeBytes; decoded whole, each would take hundreds of MiB.
TEST(ImageDecode, PicturesDeclaringHugeSizesCostAtMostTheDecodeBudget) {
    struct Case {
        const char* name;
        std::string bytes;
        int width, height;  // 0 x 0: refused
    };
    const Case cases[] = {
        {"png of 8000 x 8000, a row at a time", test::bilevelPngOf(8000, 8000), 720, 720},
        {"interlaced png of 8000 x 8000", test::bilevelPngOf(8000, 8000, true), 0, 0},
        {"interlaced png of 2000 x 1000, whole", test::bilevelPngOf(2000, 1000, true), 720, 360},
        {"gif of 8000 x 8000 with a frame of one pixel", test::gifScreenOf(8000, 8000), 0, 0},
        {"gif of 1200 x 900", test::gifOf(1200, 900, {200, 100, 50, 255}), 720, 540},
        {"bmp header of 8000 x 8000", test::bmpHeaderOf(8000, 8000), 0, 0},
        {"jpeg of 4000 x 3000, scaled", test::largeJpegOf(4000, 3000, {200, 100, 50, 255}), 720, 540},
        {"progressive jpeg claiming 8000 x 8000", test::progressiveJpegClaiming(8000, 8000), 0, 0},
        {"lossy webp of 1600 x 1200, scaled", test::lossyWebpOf(1600, 1200, {200, 100, 50, 255}), 720, 540},
        {"lossless webp of 8000 x 6000", test::losslessWebpClaiming(8000, 6000), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), 4u << 20) << "a small file";
        const Decoded decoded = decodeInChild(c.bytes);
        ASSERT_GE(decoded.peakGrowthMiB, 0) << "the child reported nothing";
        EXPECT_EQ(decoded.width, c.width);
        EXPECT_EQ(decoded.height, c.height);
        EXPECT_EQ(decoded.refused, c.width == 0) << "a refusal is said for the log";
        EXPECT_LE(decoded.peakGrowthMiB, static_cast<long>(kMaxDecodeBytes >> 20));
    }
}

// The area average by its definition: each output pixel the rounded mean of the block of input
// pixels it covers.
DecodedImage averagedBlocks(const DecodedImage& image, int width, int height) {
    DecodedImage out;
    out.width = width;
    out.height = height;
    for (int y = 0; y < height; ++y) {
        const int y0 = y * image.height / height, y1 = (y + 1) * image.height / height;
        for (int x = 0; x < width; ++x) {
            const int x0 = x * image.width / width, x1 = (x + 1) * image.width / width;
            for (int c = 0; c < 4; ++c) {
                uint64_t sum = 0;
                for (int sy = y0; sy < y1; ++sy) {
                    for (int sx = x0; sx < x1; ++sx) {
                        sum += image.pixels[(static_cast<size_t>(sy) * image.width + sx) * 4 + c];
                    }
                }
                const uint64_t n = static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(x1 - x0);
                out.pixels.push_back(static_cast<uint8_t>((sum + n / 2) / n));
            }
        }
    }
    return out;
}

// A PNG shrunk as its rows arrive (or once an interlaced one is whole) is the area average of
// the picture, as is a picture shrunk in one piece.
TEST(ImageDecode, PicturesAreShrunkByTheAreaAverage) {
    DecodedImage pattern;
    pattern.width = 1001;
    pattern.height = 703;
    for (int y = 0; y < pattern.height; ++y) {
        for (int x = 0; x < pattern.width; ++x) {
            pattern.pixels.insert(pattern.pixels.end(),
                                  {static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 3),
                                   static_cast<uint8_t>(x ^ y), static_cast<uint8_t>(255 - x % 97)});
        }
    }
    const DecodedImage expected = averagedBlocks(pattern, 720, 505);
    EXPECT_EQ(capSize(pattern, 720).pixels, expected.pixels);
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "row by row");
        std::string why;
        const std::optional<DecodedImage> decoded =
            decodeImage(test::pngOfPixels(pattern.width, pattern.height, pattern.pixels, interlaced), 720, why);
        ASSERT_TRUE(decoded.has_value()) << why;
        EXPECT_EQ(decoded->width, 720);
        EXPECT_EQ(decoded->height, 505);
        EXPECT_EQ(decoded->pixels, expected.pixels);
    }
}

}  // namespace
}  // namespace qn::images
