/*
 * Computes NV12 images from their arguments alone, so equal arguments give equal bytes. Both
 * functions put width * height luma bytes first and the interleaved chroma rows, each `width`
 * bytes long, right behind them. Width and height must be even for this layout to hold.
 */
#include "testing/media/test_pictures.h"

namespace qn::test {

Nv12Picture quadrantPicture(int width, int height, const Yuv (&colours)[4]) {
    Nv12Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3 / 2)};
    uint8_t* chroma = p.bytes.data() + static_cast<size_t>(width) * height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // At 640x480 the pixel (400, 100) gives 0 + 1, the top right colour.
            const int q = (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
            p.bytes[static_cast<size_t>(y) * width + x] = colours[q].y;
            // One chroma pair serves a 2x2 block and takes the colour of its top left pixel. As x
            // is even it is also the byte offset: x = 6 writes bytes 6 and 7.
            if (y % 2 == 0 && x % 2 == 0) {
                uint8_t* uv = chroma + static_cast<size_t>(y / 2) * width + x;
                uv[0] = colours[q].u;
                uv[1] = colours[q].v;
            }
        }
    }
    return p;
}

Nv12Picture movingPicture(int width, int height, int number) {
    Nv12Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3 / 2)};
    // Bars that slide, over grain that is new in every picture: an encoder must spend its whole
    // rate on it, as on a busy game scene.
    auto grain = [number](int x, int y) {
        // Halving the coordinates gives each 2x2 block one grain value, from 0 to 31. The unsigned
        // products may wrap.
        uint32_t h = static_cast<uint32_t>(x / 2) * 73856093u ^ static_cast<uint32_t>(y / 2) * 19349663u ^
                     static_cast<uint32_t>(number) * 83492791u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        return static_cast<int>((h >> 15) & 31);
    };
    const int shift = number * 8;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p.bytes.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            // Bars are 64 pixels wide and move left by 8 a picture: the edge at x = 64 in picture
            // 0 is at 56 in picture 1.
            const int bar = ((x + shift) / 64) % 2;
            // Stays between 40 and 211 with the grain added, so the cast to a byte never wraps.
            row[x] = static_cast<uint8_t>((bar ? 180 - (y * 100) / height : 40 + ((x + y + shift) % 100)) + grain(x, y));
        }
    }
    uint8_t* chroma = p.bytes.data() + static_cast<size_t>(width) * height;
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width / 2; ++x) {
            // U slides sideways and V upwards, both between 64 and 191.
            chroma[static_cast<size_t>(y) * width + 2 * x] = static_cast<uint8_t>(64 + ((x + shift) % 128));
            chroma[static_cast<size_t>(y) * width + 2 * x + 1] = static_cast<uint8_t>(64 + ((y + number) % 128));
        }
    }
    return p;
}

}  // namespace qn::test
