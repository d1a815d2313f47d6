#pragma once
// Cover image decoding: the file's first bytes pick the decoder (libjpeg-turbo for JPEG, libpng for
// PNG, libwebp for WebP, libtiff for TIFF, libheif for HEIC and AVIF, stb_image for GIF and BMP),
// and the size is read from the header and checked before a single pixel is decoded. A picture is
// never decoded at a size that costs more than kMaxDecodeBytes: JPEG and WebP decode straight to
// about the size asked for, PNG a row at a time into the capped size, and a picture a decoder could
// only hold whole at a larger cost is refused. The result is RGBA with its longer side capped by
// area averaging. A new format is one more line in the table of decoders.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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
// The most one picture may take while it is decoded (four are decoded at once). A cover is drawn
// at a few hundred pixels: a picture declaring many more than that is decoded to the capped size
// where its decoder can, and refused where its decoder would hold more than this at once.
constexpr uint64_t kMaxDecodeBytes = 64ull * 1024 * 1024;

// The decoder's name for the bytes ("jpeg", "png", "webp", "tiff", "heif", "gif", "bmp"); empty
// when none takes them.
std::string_view imageFormat(std::string_view bytes);
// Whether a width and height from a header may be decoded.
bool decodableSize(uint64_t width, uint64_t height);
// The image with its longer side at most maxSide; none for a format no decoder takes, a size
// over the limits, data the decoder refuses, or a picture that would cost more than
// kMaxDecodeBytes to decode (then `why` says so for the log; the other failures leave it alone).
std::optional<DecodedImage> decodeImage(std::string_view bytes, int maxSide, std::string& why);
// Whether decoding a picture of that size, at that many bytes per pixel held at once, stays within
// kMaxDecodeBytes; when not, `why` says what it would cost.
bool affordableDecode(std::string_view format, uint64_t width, uint64_t height, double bytesPerPixel,
                      std::string& why);

// Area-averaging shrink so the longer side is at most maxSide (sides truncated, at least 1).
DecodedImage capSize(const DecodedImage& image, int maxSide);
// The same from RGBA rows held elsewhere (a decoder's own buffer), `stride` bytes apart.
DecodedImage capSize(const uint8_t* rows, int width, int height, size_t stride, int maxSide);
// The same from RGBA rows a decoder makes one at a time: `row` fills the row it is given (width
// pixels) for each y from 0 to height - 1 in order, so the picture is never held whole.
DecodedImage capSizeByRows(int width, int height, int maxSide, const std::function<void(int y, uint8_t* rgba)>& row);
// The size capSize gives an image of that size.
void cappedSize(int width, int height, int maxSide, int& cappedWidth, int& cappedHeight);

}  // namespace qn::images
