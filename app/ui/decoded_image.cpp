/*
 * Decides whether a picture's size is acceptable to decode and shrinks pictures to a longest side.
 * Shrinking averages blocks of source pixels: RowShrinker takes the source one row at a time, adds
 * it to per-column sums and writes an output row whenever a block of rows is complete. Both the
 * whole-image and the row-callback entry points feed it, and take() hands over the result after
 * the last row.
 */
#include "app/ui/decoded_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qn::images {

// Maps each source column to its output column once, so that addRow needs only a lookup per pixel.
// The block widths are kept because they can differ when the sizes don't divide evenly.
RowShrinker::RowShrinker(int width, int height, int maxSide) : width_(width), height_(height) {
    cappedSize(width, height, maxSide, out_.width, out_.height);
    out_.pixels.resize(static_cast<size_t>(out_.width) * static_cast<size_t>(out_.height) * 4);
    columnOf_.resize(static_cast<size_t>(width));
    columnWidth_.assign(static_cast<size_t>(out_.width), 0);
    for (int column = 0; column < out_.width; ++column) {
        const int x0 = blockStart(column, width, out_.width);
        const int x1 = blockStart(column + 1, width, out_.width);
        for (int x = x0; x < x1; ++x) columnOf_[static_cast<size_t>(x)] = column;
        columnWidth_[static_cast<size_t>(column)] = x1 - x0;
    }
    sums_.assign(static_cast<size_t>(out_.width) * 4, 0);
    rowEnd_ = blockStart(1, height, out_.height);
}

// Expects width_ RGBA pixels per call and height_ calls, top to bottom.
void RowShrinker::addRow(const uint8_t* rgba) {
    for (int x = 0; x < width_; ++x, rgba += 4) {
        uint64_t* sum = &sums_[static_cast<size_t>(columnOf_[static_cast<size_t>(x)]) * 4];
        for (int c = 0; c < 4; ++c) sum[c] += rgba[c];
    }
    // Until the block's last row has arrived there is only a sum, and no output is written.
    if (++row_ < rowEnd_) return;
    const uint64_t rows = static_cast<uint64_t>(rowEnd_ - blockStart(outRow_, height_, out_.height));
    uint8_t* target = out_.pixels.data() + static_cast<size_t>(outRow_) * static_cast<size_t>(out_.width) * 4;
    for (int column = 0; column < out_.width; ++column) {
        const uint64_t n = rows * static_cast<uint64_t>(columnWidth_[static_cast<size_t>(column)]);
        for (int c = 0; c < 4; ++c, ++target) {
            uint64_t& sum = sums_[static_cast<size_t>(column) * 4 + static_cast<size_t>(c)];
            *target = static_cast<uint8_t>((sum + n / 2) / n);
            // The next block of rows reuses these sums, so they must start from zero. Adding n / 2
            // above rounds to nearest: a sum of 10 over 4 pixels gives 3, not 2.
            sum = 0;
        }
    }
    ++outRow_;
    rowEnd_ = blockStart(outRow_ + 1, height_, out_.height);
}

bool decodableSize(uint64_t width, uint64_t height) {
    // The sides are checked first, so the product is never formed from arbitrary 64-bit values,
    // which could wrap round to a small number.
    return width > 0 && height > 0 && width <= kMaxDecodedSide && height <= kMaxDecodedSide &&
           width * height <= kMaxDecodedPixels;
}

bool affordableDecode(std::string_view format, uint64_t width, uint64_t height, double bytesPerPixel,
                      std::string& why) {
    // Computed in double so that huge dimensions can't wrap; 10000 x 10000 at 4 bytes comes to
    // about 381 MiB. `why` is written only on refusal.
    const double cost = static_cast<double>(width) * static_cast<double>(height) * bytesPerPixel;
    if (cost <= static_cast<double>(kMaxDecodeBytes)) return true;
    char text[200];
    std::snprintf(text, sizeof text,
                  "a %.*s of %llu x %llu pixels, which would take %.0f MiB to decode (at most %llu MiB)",
                  static_cast<int>(format.size()), format.data(), static_cast<unsigned long long>(width),
                  static_cast<unsigned long long>(height), cost / (1024.0 * 1024.0),
                  static_cast<unsigned long long>(kMaxDecodeBytes >> 20));
    why = text;
    return false;
}

void cappedSize(int width, int height, int maxSide, int& cappedWidth, int& cappedHeight) {
    if (width <= maxSide && height <= maxSide) {
        cappedWidth = width;
        cappedHeight = height;
        return;
    }
    const double s = static_cast<double>(maxSide) / std::max(width, height);
    // The shorter side of a very long picture can truncate to 0, hence the minimum of 1: 1024 x 2
    // capped at 256 becomes 256 x 1.
    cappedWidth = std::max(1, static_cast<int>(width * s));
    cappedHeight = std::max(1, static_cast<int>(height * s));
}

DecodedImage capSize(const DecodedImage& image, int maxSide) {
    if (image.width <= maxSide && image.height <= maxSide) return image;
    return capSize(image.pixels.data(), image.width, image.height, static_cast<size_t>(image.width) * 4, maxSide);
}

DecodedImage capSizeByRows(int width, int height, int maxSide, const std::function<void(int y, uint8_t* rgba)>& row) {
    RowShrinker shrinker(width, height, maxSide);
    // One row's buffer serves the whole picture, so the full-size pixels are never held here.
    // `row` must fill all of it, since it still contains the previous row.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        row(y, rgba.data());
        shrinker.addRow(rgba.data());
    }
    return shrinker.take();
}

DecodedImage capSize(const uint8_t* rows, int width, int height, size_t stride, int maxSide) {
    if (width <= maxSide && height <= maxSide) {
        DecodedImage copy;
        copy.width = width;
        copy.height = height;
        copy.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        // Copied row by row because the source's stride may include padding, while the result is
        // tightly packed.
        for (int y = 0; y < height; ++y) {
            std::memcpy(copy.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4,
                        rows + static_cast<size_t>(y) * stride, static_cast<size_t>(width) * 4);
        }
        return copy;
    }
    RowShrinker shrinker(width, height, maxSide);
    for (int y = 0; y < height; ++y) shrinker.addRow(rows + static_cast<size_t>(y) * stride);
    return shrinker.take();
}

}  // namespace qn::images
