/*
 * Chooses the size of the outgoing picture and turns 4-byte screen pixels into NV12: a full plane
 * of brightness bytes, then a half-height plane of colour pairs. outputSize yields even sides,
 * which the conversion depends on because it works in blocks of two by two pixels. Both public
 * conversions run the same template, which walks the output two rows at a time and keeps nothing
 * between calls except the caller's buffer.
 */
#include "streaming/host/picture.h"

#include <algorithm>

namespace qn::host {

PictureSize outputSize(int screenWidth, int screenHeight, int maxHeight, int requestedWidth, int requestedHeight) {
    const int64_t heightLimit = maxHeight > 0 ? maxHeight : screenHeight;
    // A height cap implies a 16:9 width, so 1080 allows 1920; without a cap the screen's own sides
    // are the limits.
    const int64_t widthLimit = maxHeight > 0 ? int64_t{maxHeight} * 16 / 9 : screenWidth;
    // The lower bounds are applied last, so a zero or negative request still aims at 320 by 180.
    const int64_t targetHeight = std::max<int64_t>(180, std::min<int64_t>(heightLimit, requestedHeight));
    const int64_t targetWidth = std::max<int64_t>(320, std::min<int64_t>(widthLimit, requestedWidth));
    int64_t width = screenWidth;
    int64_t height = screenHeight;
    if (height > targetHeight || width > targetWidth) {
        // Scaled by the smaller of the two ratios, in exact integer arithmetic: in floating point
        // a side scaled by its own ratio can land just below its target and lose two pixels.
        if (targetHeight * screenWidth <= targetWidth * screenHeight) {
            height = targetHeight;
            width = int64_t{screenWidth} * targetHeight / screenHeight;
        } else {
            // A 3440 by 1440 screen with a 1920 by 1080 target lands here: the height becomes 803,
            // then 802 once made even.
            width = targetWidth;
            height = int64_t{screenHeight} * targetWidth / screenWidth;
        }
        return {static_cast<int>(std::max<int64_t>(2, width & ~int64_t{1})),
                static_cast<int>(std::max<int64_t>(2, height & ~int64_t{1}))};
    }
    return {static_cast<int>(width & ~int64_t{1}), static_cast<int>(height & ~int64_t{1})};
}

namespace {

// Pixels are blue, green, red in memory. The result stays in video range, black giving 16 and
// white 235, so it needs no clamp.
inline uint8_t luma(const uint8_t* p) {
    return static_cast<uint8_t>(((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16);
}

inline uint8_t clampByte(int value) {
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// One pair of output rows. Scaled pictures find each pixel through the column table; pictures of
// the screen's size read the rows straight, which the compiler can turn into vector code.
template <bool Scaled>
void convertRowPair(const uint8_t* top, const uint8_t* bottom, const int* columns, int width, uint8_t* lumaTop,
                    uint8_t* lumaBottom, uint8_t* chroma) {
    for (int x = 0; x < width; x += 2) {
        const uint8_t* a = top + (Scaled ? columns[x] : x * 4);
        const uint8_t* b = top + (Scaled ? columns[x + 1] : x * 4 + 4);
        const uint8_t* c = bottom + (Scaled ? columns[x] : x * 4);
        const uint8_t* d = bottom + (Scaled ? columns[x + 1] : x * 4 + 4);
        lumaTop[x] = luma(a);
        lumaTop[x + 1] = luma(b);
        lumaBottom[x] = luma(c);
        lumaBottom[x + 1] = luma(d);
        const int blue = (a[0] + b[0] + c[0] + d[0]) / 4;
        const int green = (a[1] + b[1] + c[1] + d[1]) / 4;
        const int red = (a[2] + b[2] + c[2] + d[2]) / 4;
        // The weights of each formula sum to zero, so any grey gives 128 in both bytes.
        chroma[x] = clampByte(((-38 * red - 74 * green + 112 * blue + 128) >> 8) + 128);
        chroma[x + 1] = clampByte(((112 * red - 94 * green - 18 * blue + 128) >> 8) + 128);
    }
}

template <bool Scaled>
void convert(const uint8_t* pixels, int stride, int width, int height, PictureSize out, std::vector<uint8_t>& nv12) {
    const size_t lumaSize = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
    nv12.resize(lumaSize * 3 / 2);
    std::vector<int> columns;
    if (Scaled) {
        columns.resize(static_cast<size_t>(out.width));
        for (int x = 0; x < out.width; ++x) {
            // The source pixel is rounded down and stored as a byte offset: from 2560 to 1920
            // wide, x = 3 gives pixel 4, offset 16.
            columns[static_cast<size_t>(x)] = static_cast<int>(int64_t{x} * width / out.width) * 4;
        }
    }
    auto sourceRow = [&](int y) {
        const int64_t row = Scaled ? int64_t{y} * height / out.height : y;
        return pixels + row * stride;
    };
    for (int y = 0; y < out.height; y += 2) {
        uint8_t* lumaTop = nv12.data() + static_cast<size_t>(y) * static_cast<size_t>(out.width);
        convertRowPair<Scaled>(sourceRow(y), sourceRow(y + 1), columns.data(), out.width, lumaTop,
                               lumaTop + out.width, nv12.data() + lumaSize + static_cast<size_t>(y / 2) * out.width);
    }
}

}  // namespace

void convertToNv12(const uint8_t* pixels, int stride, int width, int height, PictureSize out,
                   std::vector<uint8_t>& nv12) {
    if (out.width == width && out.height == height) {
        convert<false>(pixels, stride, width, height, out, nv12);
    } else {
        convert<true>(pixels, stride, width, height, out, nv12);
    }
}

// Uses the column table even at equal size, where it maps each pixel to itself and the result
// matches convertToNv12.
void convertToNv12Scaled(const uint8_t* pixels, int stride, int width, int height, PictureSize out,
                         std::vector<uint8_t>& nv12) {
    convert<true>(pixels, stride, width, height, out, nv12);
}

}  // namespace qn::host
