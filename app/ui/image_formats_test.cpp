#include "app/ui/image_formats.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <tiffio.h>

#include <cstdlib>

#include "foundation/paths.h"
#include "testing/temp_dir.h"

namespace qn::images {
namespace {

constexpr uint8_t kRed = 200, kGreen = 60, kBlue = 30;

// A TIFF file of one colour, written by libtiff itself.
void writeTiff(const std::string& path, uint32_t width, uint32_t height) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1);
    std::vector<uint8_t> row;
    for (uint32_t x = 0; x < width; ++x) row.insert(row.end(), {kRed, kGreen, kBlue});
    for (uint32_t y = 0; y < height; ++y) ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
    TIFFClose(tiff);
}

heif_error appendTo(heif_context*, const void* data, size_t size, void* target) {
    static_cast<std::string*>(target)->append(static_cast<const char*>(data), size);
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// A HEIF file of one colour, encoded by libheif with the format's encoder (x265, aom).
std::string heifBytes(heif_compression_format format, int width, int height) {
    std::string bytes;
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    EXPECT_EQ(heif_context_get_encoder_for_format(context, format, &encoder).code, heif_error_Ok);
    if (encoder != nullptr) {
        heif_encoder_set_lossy_quality(encoder, 90);
        heif_image* image = nullptr;
        heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint8_t* pixel = plane + y * stride + x * 3;
                pixel[0] = kRed;
                pixel[1] = kGreen;
                pixel[2] = kBlue;
            }
        }
        EXPECT_EQ(heif_context_encode_image(context, image, encoder, nullptr, nullptr).code, heif_error_Ok);
        heif_image_release(image);
        heif_encoder_release(encoder);
        heif_writer writer{1, appendTo};
        EXPECT_EQ(heif_context_write(context, &writer, &bytes).code, heif_error_Ok);
    }
    heif_context_free(context);
    return bytes;
}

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
    writeTiff(dir.file("cover.tiff"), 24, 36);
    std::string tiff;
    ASSERT_TRUE(readFile(dir.file("cover.tiff"), tiff));
    const std::string heic = heifBytes(heif_compression_HEVC, 64, 96);
    const std::string avif = heifBytes(heif_compression_AV1, 64, 96);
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

TEST(ImageFormats, APictureLargerThanAnyCoverIsRefusedFromItsHeader) {
    test::TempDir dir;
    writeTiff(dir.file("wide.tiff"), kLargestDecodedSide + 1, 1);
    std::string wide;
    ASSERT_TRUE(readFile(dir.file("wide.tiff"), wide));
    EXPECT_FALSE(decodeTiff(wide));
    writeTiff(dir.file("edge.tiff"), kLargestDecodedSide, 1);
    std::string edge;
    ASSERT_TRUE(readFile(dir.file("edge.tiff"), edge));
    EXPECT_TRUE(decodeTiff(edge));
}

}  // namespace
}  // namespace qn::images
