#include "app/ui/image_formats.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/ui/fuzz/image_samples.h"
#include "app/ui/image_cache_core.h"
#include "foundation/paths.h"
#include "testing/temp_dir.h"

namespace qn::images {
namespace {

constexpr uint8_t kRed = 200, kGreen = 60, kBlue = 30;
constexpr test::SamplePixel kColour{kRed, kGreen, kBlue, 255};

void expectColour(const DecodedImage& image, int width, int height) {
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    ASSERT_EQ(image.pixels.size(), static_cast<size_t>(width) * height * 4);
    const uint8_t* centre = image.pixels.data() + (static_cast<size_t>(height / 2) * width + width / 2) * 4;
    // HEIC and AVIF are lossy.
    EXPECT_NEAR(centre[0], kRed, 12);
    EXPECT_NEAR(centre[1], kGreen, 12);
    EXPECT_NEAR(centre[2], kBlue, 12);
    EXPECT_EQ(centre[3], 255);
}

TEST(ImageFormats, TiffHeicAndAvifCoversDecodeByTheirContent) {
    test::TempDir dir;
    const std::string tiff = test::tiffOf(24, 36, kColour);
    const std::string heic = test::heifOf(64, 96, kColour);
    const std::string avif = test::heifOf(64, 96, kColour, true);
    ASSERT_FALSE(heic.empty() || avif.empty()) << "libheif's HEVC and AV1 encoders are part of the test set-up";
    struct Case {
        const char* name;
        const std::string& bytes;
        int width, height;
    };
    const Case cases[] = {{"cover.tiff", tiff, 24, 36}, {"cover.heic", heic, 64, 96}, {"cover.avif", avif, 64, 96}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Named wrongly on purpose: the first bytes decide.
        const std::string path = dir.file(std::string(c.name) + ".png");
        test::writeTestFile(path, c.bytes);
        const std::optional<DecodedImage> image = decodeKey(path, [](const std::string&) { return std::string(); });
        ASSERT_TRUE(image);
        expectColour(*image, c.width, c.height);
        const std::optional<DecodedImage> grey = decodeKey("gray:" + path, [](const std::string&) { return std::string(); });
        ASSERT_TRUE(grey);
        EXPECT_EQ(grey->pixels[0], grey->pixels[1]);

        // A cut file is the failed box, not a crash.
        test::writeTestFile(path, c.bytes.substr(0, c.bytes.size() / 2));
        EXPECT_FALSE(decodeKey(path, [](const std::string&) { return std::string(); }));
    }
    EXPECT_TRUE(looksLikeTiff(tiff) && !looksLikeHeif(tiff));
    EXPECT_TRUE(looksLikeHeif(heic) && looksLikeHeif(avif) && !looksLikeTiff(avif));
}

// A large HEIC or AVIF cover, as cameras and picture services make them: decoded from its colour
// planes to the capped size, within the decoding budget, instead of refused for what its whole
// RGBA picture would take.
TEST(ImageFormats, ALargeHeicOrAvifCoverIsShownShrunk) {
    for (const bool av1 : {false, true}) {
        SCOPED_TRACE(av1 ? "avif" : "heic");
        const std::string bytes = test::heifOf(4096, 4096, kColour, av1);
        ASSERT_FALSE(bytes.empty());
        std::string refusal;
        const std::optional<DecodedImage> image = decodeHeif(bytes, 720, refusal);
        ASSERT_TRUE(image) << refusal;
        expectColour(*image, 720, 720);
    }
}

TEST(ImageFormats, APictureLargerThanAnyCoverIsRefusedFromItsHeader) {
    std::string why;
    EXPECT_FALSE(decodeTiff(test::tiffOf(kMaxDecodedSide + 1, 1, kColour), 720, why));
    EXPECT_TRUE(decodeTiff(test::tiffOf(kMaxDecodedSide, 1, kColour), 720, why)) << why;
}

}  // namespace
}  // namespace qn::images
