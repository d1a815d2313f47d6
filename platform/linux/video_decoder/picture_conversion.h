#pragma once
// 4:2:0 pictures to 32-bit blue, green, red, alpha pixels with the integer BT.601 formula of the
// streaming guest (limited range, rounded, clamped). Every plane is read through its own pitch and
// only within width x height, so a picture never reads past its planes.
#include <cstdint>

namespace qn::platform {

// One pixel: C = 298 (Y - 16), D = U - 128, E = V - 128; blue (C + 516 D + 128) >> 8, green
// (C - 100 D - 208 E + 128) >> 8, red (C + 409 E + 128) >> 8, each clamped to 0..255; alpha 255.
inline void yuvToBgra(int y, int u, int v, uint8_t* out) {
    const int c = 298 * (y - 16);
    const int d = u - 128;
    const int e = v - 128;
    auto clamp = [](int value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); };
    out[0] = clamp((c + 516 * d + 128) >> 8);
    out[1] = clamp((c - 100 * d - 208 * e + 128) >> 8);
    out[2] = clamp((c + 409 * e + 128) >> 8);
    out[3] = 255;
}

// Three planes (I420): chroma of pixel (x, y) at (x / 2, y / 2) of the U and V planes.
void convertI420ToBgra(const uint8_t* y, int yPitch, const uint8_t* u, int uPitch, const uint8_t* v, int vPitch,
                       int width, int height, uint8_t* out);
// Luma and one interleaved chroma plane (NV12): chroma of pixel (x, y) is the U, V pair at byte
// (x with its lowest bit cleared) of chroma row y / 2.
void convertNv12ToBgra(const uint8_t* y, int yPitch, const uint8_t* uv, int uvPitch, int width, int height,
                       uint8_t* out);

}  // namespace qn::platform
