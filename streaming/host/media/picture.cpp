/*
 * Fits a desktop size to the limits, turns BGRx screen rows into NV12 two at a time, and shrinks a
 * finished NV12 picture for the lower rendition. The functions keep no state between calls and
 * write into vectors the caller owns, so a vector passed again can reuse its memory. The sizes
 * chosen here are rounded to even numbers because each U, V pair covers a 2 x 2 block of pixels,
 * and the conversion loops step by two without checking for a leftover row or column.
 */
#include "streaming/host/media/picture.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace qn::host {

PictureSize outputSize(int screenWidth, int screenHeight, int maxHeight, int requestedWidth, int requestedHeight) {
    const int64_t heightLimit = maxHeight > 0 ? maxHeight : screenHeight;
    const int64_t widthLimit = maxHeight > 0 ? int64_t{maxHeight} * 16 / 9 : screenWidth;
    // The floor is applied last, so a request of 0 x 0 still gives a target of 320 x 180. A target
    // only ever shrinks the picture: a smaller screen is not enlarged to reach it.
    const int64_t targetHeight = std::max<int64_t>(180, std::min<int64_t>(heightLimit, requestedHeight));
    const int64_t targetWidth = std::max<int64_t>(320, std::min<int64_t>(widthLimit, requestedWidth));
    int64_t width = screenWidth;
    int64_t height = screenHeight;
    if (height > targetHeight || width > targetWidth) {
        // Scaled by the smaller of the two ratios, in exact integer arithmetic: in floating point
        // a side scaled by its own ratio can land just below its target and lose two pixels.
        if (targetHeight * screenWidth <= targetWidth * screenHeight) {
            // A 1920 x 1200 screen with a 1920 x 1080 target comes here, as 1080 * 1920 is below
            // 1920 * 1200: the height becomes 1080 and the width 1920 * 1080 / 1200 = 1728.
            height = targetHeight;
            width = int64_t{screenWidth} * targetHeight / screenHeight;
        } else {
            width = targetWidth;
            height = int64_t{screenHeight} * targetWidth / screenWidth;
        }
        return {static_cast<int>(std::max<int64_t>(2, width & ~int64_t{1})),
                static_cast<int>(std::max<int64_t>(2, height & ~int64_t{1}))};
    }
    return {static_cast<int>(width & ~int64_t{1}), static_cast<int>(height & ~int64_t{1})};
}

namespace {

inline uint8_t luma(const uint8_t* p) {
    // The weights add up to 220, so black gives 16 and white (220 * 255 + 128) / 256 + 16 = 235:
    // the result fits a byte without clamping.
    return static_cast<uint8_t>(((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16);
}

inline uint8_t clampByte(int value) {
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// One pair of rows of `width` packed pixels. Written as plain loops over whole rows, with no
// branch inside, so the compiler turns them into vector code.
void convertRowPair(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* lumaTop, uint8_t* lumaBottom,
                    uint8_t* chroma) {
    for (int x = 0; x < width; ++x) lumaTop[x] = luma(top + 4 * x);
    for (int x = 0; x < width; ++x) lumaBottom[x] = luma(bottom + 4 * x);
    // Each step reads two pixels from both rows and writes one U, V pair, so `width` must be even.
    // The weights of each chroma formula cancel out, which makes any grey exactly 128.
    for (int x = 0; x < width; x += 2) {
        const uint8_t* a = top + 4 * x;
        const uint8_t* c = bottom + 4 * x;
        const int blue = (a[0] + a[4] + c[0] + c[4]) / 4;
        const int green = (a[1] + a[5] + c[1] + c[5]) / 4;
        const int red = (a[2] + a[6] + c[2] + c[6]) / 4;
        chroma[x] = clampByte(((-38 * red - 74 * green + 112 * blue + 128) >> 8) + 128);
        chroma[x + 1] = clampByte(((112 * red - 94 * green - 18 * blue + 128) >> 8) + 128);
    }
}

}  // namespace

void convertToNv12(const uint8_t* pixels, int stride, int width, int height, PictureSize out,
                   std::vector<uint8_t>& nv12) {
    const size_t lumaSize = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
    nv12.resize(lumaSize * 3 / 2);
    // An odd screen side counts as scaled too: 1367 columns sent as 1366 are gathered one for one,
    // and the last is left out.
    const bool scaled = out.width != width || out.height != height;
    // A scaled picture is first gathered row by row, each output pixel taking the nearest screen
    // pixel, into packed rows of the output's width.
    std::vector<int> columns;
    std::vector<uint32_t> gathered;
    if (scaled) {
        columns.resize(static_cast<size_t>(out.width));
        for (int x = 0; x < out.width; ++x) {
            // Rounds down, so the index stays below `width`: from 1920 to 1280 columns, outputs 0,
            // 1, 2, 3 take 0, 1, 3, 4.
            columns[static_cast<size_t>(x)] = static_cast<int>(int64_t{x} * width / out.width);
        }
        // Room for two rows, since convertRowPair reads both at once: with a single slot the
        // second gather would overwrite the first.
        gathered.resize(static_cast<size_t>(out.width) * 2);
    }
    auto row = [&](int y, int slot) -> const uint8_t* {
        if (!scaled) return pixels + static_cast<ptrdiff_t>(y) * stride;
        const uint8_t* source = pixels + static_cast<ptrdiff_t>(int64_t{y} * height / out.height) * stride;
        uint32_t* target = gathered.data() + static_cast<size_t>(slot) * out.width;
        for (int x = 0; x < out.width; ++x) std::memcpy(target + x, source + 4 * columns[static_cast<size_t>(x)], 4);
        return reinterpret_cast<const uint8_t*>(target);
    };
    for (int y = 0; y < out.height; y += 2) {
        uint8_t* lumaTop = nv12.data() + static_cast<size_t>(y) * static_cast<size_t>(out.width);
        // One chroma row serves two luma rows and is also out.width bytes long, hence the offset
        // of y / 2 rows past the luma plane.
        convertRowPair(row(y, 0), row(y + 1, 1), out.width, lumaTop, lumaTop + out.width,
                       nv12.data() + lumaSize + static_cast<size_t>(y / 2) * out.width);
    }
}

void convertToNv12Reference(const uint8_t* pixels, int stride, int width, int height, PictureSize out,
                            std::vector<uint8_t>& nv12) {
    const size_t lumaSize = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
    nv12.assign(lumaSize * 3 / 2, 0);
    auto at = [&](int x, int y) {
        // The division must come before the multiplication by `stride` or 4; otherwise the offset
        // could land inside a row or a pixel.
        return pixels + int64_t{y} * height / out.height * stride + int64_t{x} * width / out.width * 4;
    };
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) nv12[static_cast<size_t>(y) * out.width + x] = luma(at(x, y));
    }
    for (int y = 0; y < out.height; y += 2) {
        for (int x = 0; x < out.width; x += 2) {
            int sums[3] = {0, 0, 0};
            for (const uint8_t* p : {at(x, y), at(x + 1, y), at(x, y + 1), at(x + 1, y + 1)}) {
                for (int c = 0; c < 3; ++c) sums[c] += p[c];
            }
            const int blue = sums[0] / 4, green = sums[1] / 4, red = sums[2] / 4;
            uint8_t* chroma = nv12.data() + lumaSize + static_cast<size_t>(y / 2) * out.width + x;
            chroma[0] = clampByte(((-38 * red - 74 * green + 112 * blue + 128) >> 8) + 128);
            chroma[1] = clampByte(((112 * red - 94 * green - 18 * blue + 128) >> 8) + 128);
        }
    }
}

PictureSize lowerRenditionSize(PictureSize full) {
    // The division binds tighter than the mask: 1366 / 2 = 683 becomes 682.
    return {std::max(2, full.width / 2 & ~1), std::max(2, full.height / 2 & ~1)};
}

void halveNv12(const std::vector<uint8_t>& nv12, PictureSize from, PictureSize to, std::vector<uint8_t>& out) {
    const size_t fromLuma = static_cast<size_t>(from.width) * static_cast<size_t>(from.height);
    const size_t toLuma = static_cast<size_t>(to.width) * static_cast<size_t>(to.height);
    out.resize(toLuma * 3 / 2);
    const uint8_t* source = nv12.data();
    for (int y = 0; y < to.height; ++y) {
        const uint8_t* top = source + static_cast<size_t>(2 * y) * from.width;
        const uint8_t* bottom = top + from.width;
        uint8_t* row = out.data() + static_cast<size_t>(y) * to.width;
        for (int x = 0; x < to.width; ++x) {
            // Adding 2 rounds to the nearest value: 10, 11, 11, 11 give 45 / 4 = 11, where plain
            // division would give 10.
            row[x] = static_cast<uint8_t>((top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1] + 2) / 4);
        }
    }
    // Chroma rows hold interleaved U, V pairs for two pixels each: a pair of pairs becomes one.
    for (int y = 0; y < to.height / 2; ++y) {
        const uint8_t* top = source + fromLuma + static_cast<size_t>(2 * y) * from.width;
        const uint8_t* bottom = top + from.width;
        uint8_t* row = out.data() + toLuma + static_cast<size_t>(y) * to.width;
        for (int x = 0; x < to.width; x += 2) {
            for (int c = 0; c < 2; ++c) {
                // Like components lie two bytes apart: for x = 2 and c = 1, bytes 5 and 7 of each
                // row are both V.
                const int i = 2 * x + c;
                row[x + c] = static_cast<uint8_t>((top[i] + top[i + 2] + bottom[i] + bottom[i + 2] + 2) / 4);
            }
        }
    }
}

}  // namespace qn::host
