#pragma once
// A decoded cover picture, the limits every decoder keeps to, and the area-averaging shrink that
// caps its size: what the decoders of image_decode.cpp and image_formats.cpp share.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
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

// Whether a width and height from a header may be decoded.
bool decodableSize(uint64_t width, uint64_t height);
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

// Shrinks RGBA rows as they arrive, in order, to the capped size: each output pixel is the
// rounded average of the block of input pixels it covers. The blocks tile the input exactly, so
// only the sums of the output row being filled are kept.
class RowShrinker {
public:
    RowShrinker(int width, int height, int maxSide);
    void addRow(const uint8_t* rgba);
    // Once every row is in.
    DecodedImage take() { return std::move(out_); }

private:
    // Where the block of output index `i` begins along a side of `size` shrunk to `shrunk`.
    static int blockStart(int i, int size, int shrunk) {
        return static_cast<int>(static_cast<int64_t>(i) * size / shrunk);
    }

    int width_;
    int height_;
    DecodedImage out_;
    std::vector<int> columnOf_;     // per input column: its output column
    std::vector<int> columnWidth_;  // per output column: how many input columns it covers
    std::vector<uint64_t> sums_;    // the output row being filled, per channel
    int row_ = 0;
    int outRow_ = 0;
    int rowEnd_ = 0;  // the input row that ends the output row being filled
};

}  // namespace qn::images
