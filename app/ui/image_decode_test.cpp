#include "app/ui/image_decode.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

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
        const std::optional<DecodedImage> image = decodeImage(sample.bytes, 720);
        ASSERT_TRUE(image.has_value());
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
    EXPECT_FALSE(decodeImage("<html>not a picture</html>", 720));
    EXPECT_FALSE(decodeImage("", 720));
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
        EXPECT_FALSE(decodeImage(sample.bytes, 720)) << sample.name;
    }
    EXPECT_LT(peakMemoryMiB() - before, 64) << "a crafted file was decoded at its claimed size";
}

// Decoders that can scale decode to about the size asked for; the result is capped exactly.
TEST(ImageDecode, LargePicturesDecodeStraightToTheCap) {
    struct Case {
        const char* name;
        std::string bytes;
        int width, height;
        long fullSizeMiB;  // what a decode at full size would hold
    };
    std::string webp = test::webpClaimingGigapixels();
    // The same solid picture at 8000 x 6000, inside the limits.
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(static_cast<uint8_t>(webp[21 + i])) << (8 * i);
    bits = (bits & ~0x0FFFFFFFu) | 7999u | (5999u << 14);
    for (int i = 0; i < 4; ++i) webp[21 + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    const Case cases[] = {
        {"jpeg 4000 x 3000", test::largeJpegOf(4000, 3000, {200, 100, 50, 255}), 720, 540, 45},
        {"webp 8000 x 6000", webp, 720, 540, 183},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long before = peakMemoryMiB();
        const std::optional<DecodedImage> image = decodeImage(c.bytes, 720);
        const long grown = peakMemoryMiB() - before;
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        EXPECT_EQ(image->pixels.size(), static_cast<size_t>(c.width) * c.height * 4);
        EXPECT_LT(grown, c.fullSizeMiB / 2) << "decoded at full size first";
    }
}

}  // namespace
}  // namespace qn::images
