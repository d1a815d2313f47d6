#pragma once
// Cover image decoding: the file's first bytes pick the decoder (libjpeg-turbo for JPEG, libpng for
// PNG, libwebp for WebP, libtiff for TIFF, libheif for HEIC and AVIF, stb_image for GIF and BMP),
// the size is read from the header and checked before a single pixel is decoded, and decoders that can scale decode straight to about the size
// asked for. The result is RGBA with its longer side capped by area averaging. A new format is one
// more line in the table of decoders.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qn::images {

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // RGBA rows
};

// Larger images are refused unread: a few kilobytes of file can claim gigabytes of pixels.
constexpr int kMaxDecodedSide = 16384;
constexpr uint64_t kMaxDecodedPixels = 64ull * 1024 * 1024;

// The decoder's name for the bytes ("jpeg", "png", "webp", "tiff", "heif", "gif", "bmp"); empty
// when none takes them.
std::string_view imageFormat(std::string_view bytes);
// Whether a width and height from a header may be decoded.
bool decodableSize(uint64_t width, uint64_t height);
// The image with its longer side at most maxSide; none for a format no decoder takes, a size
// over the limits, or data the decoder refuses.
std::optional<DecodedImage> decodeImage(std::string_view bytes, int maxSide);

// Area-averaging shrink so the longer side is at most maxSide (sides truncated, at least 1).
DecodedImage capSize(const DecodedImage& image, int maxSide);
// The size capSize gives an image of that size.
void cappedSize(int width, int height, int maxSide, int& cappedWidth, int& cappedHeight);

}  // namespace qn::images
