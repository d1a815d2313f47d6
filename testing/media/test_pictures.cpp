#include "testing/media/test_pictures.h"

namespace qn::test {

Nv12Picture quadrantPicture(int width, int height, const Yuv (&colours)[4]) {
    Nv12Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3 / 2)};
    uint8_t* chroma = p.bytes.data() + static_cast<size_t>(width) * height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int q = (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
            p.bytes[static_cast<size_t>(y) * width + x] = colours[q].y;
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
    const int shift = number * 8;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = p.bytes.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const int bar = ((x + shift) / 64) % 2;
            row[x] = static_cast<uint8_t>(bar ? 200 - (y * 100) / height : 40 + ((x + y + shift) % 120));
        }
    }
    uint8_t* chroma = p.bytes.data() + static_cast<size_t>(width) * height;
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width / 2; ++x) {
            chroma[static_cast<size_t>(y) * width + 2 * x] = static_cast<uint8_t>(64 + ((x + shift) % 128));
            chroma[static_cast<size_t>(y) * width + 2 * x + 1] = static_cast<uint8_t>(64 + ((y + number) % 128));
        }
    }
    return p;
}

}  // namespace qn::test
