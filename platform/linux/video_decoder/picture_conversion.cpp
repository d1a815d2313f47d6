#include "platform/linux/video_decoder/picture_conversion.h"

#include <cstddef>

namespace qn::platform {

void convertI420ToBgra(const uint8_t* y, int yPitch, const uint8_t* u, int uPitch, const uint8_t* v, int vPitch,
                       int width, int height, uint8_t* out) {
    for (int row = 0; row < height; ++row) {
        const uint8_t* yRow = y + static_cast<ptrdiff_t>(row) * yPitch;
        const uint8_t* uRow = u + static_cast<ptrdiff_t>(row / 2) * uPitch;
        const uint8_t* vRow = v + static_cast<ptrdiff_t>(row / 2) * vPitch;
        uint8_t* o = out + static_cast<size_t>(row) * width * 4;
        for (int x = 0; x < width; ++x, o += 4) yuvToBgra(yRow[x], uRow[x / 2], vRow[x / 2], o);
    }
}

void convertNv12ToBgra(const uint8_t* y, int yPitch, const uint8_t* uv, int uvPitch, int width, int height,
                       uint8_t* out) {
    for (int row = 0; row < height; ++row) {
        const uint8_t* yRow = y + static_cast<ptrdiff_t>(row) * yPitch;
        const uint8_t* cRow = uv + static_cast<ptrdiff_t>(row / 2) * uvPitch;
        uint8_t* o = out + static_cast<size_t>(row) * width * 4;
        for (int x = 0; x < width; ++x, o += 4) {
            const int pair = x & ~1;
            yuvToBgra(yRow[x], cRow[pair], cRow[pair + 1], o);
        }
    }
}

}  // namespace qn::platform
