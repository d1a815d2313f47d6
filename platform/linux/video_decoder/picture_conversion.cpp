#include "platform/linux/video_decoder/picture_conversion.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace qn::platform {
namespace {

// The same formula as yuvToBgra, shaped for the compiler's vector code (the file is built with
// -O3): two pixels per chroma sample with the chroma terms worked out once, each pixel stored as
// one 32-bit word. A 1080p picture converts in a few milliseconds instead of ten.
__attribute__((always_inline)) inline uint32_t pixel(int c, int blueTerm, int greenTerm, int redTerm) {
    auto clamp = [](int value) { return static_cast<uint32_t>(std::min(255, std::max(0, value))); };
    return clamp((c + blueTerm) >> 8) | clamp((c + greenTerm) >> 8) << 8 | clamp((c + redTerm) >> 8) << 16 |
           0xFF000000u;
}

template <int ChromaStep>
__attribute__((always_inline)) inline void convertRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width,
                                                      uint8_t* out) {
    // The word's lowest byte lands first: blue, green, red, alpha.
    static_assert(std::endian::native == std::endian::little);
    auto put = [out](int x, uint32_t value) { std::memcpy(out + static_cast<size_t>(x) * 4, &value, 4); };
    const int pairs = width / 2;
    for (int p = 0; p < pairs; ++p) {
        const int d = u[p * ChromaStep] - 128;
        const int e = v[p * ChromaStep] - 128;
        const int blueTerm = 516 * d + 128, greenTerm = -100 * d - 208 * e + 128, redTerm = 409 * e + 128;
        put(2 * p, pixel(298 * (y[2 * p] - 16), blueTerm, greenTerm, redTerm));
        put(2 * p + 1, pixel(298 * (y[2 * p + 1] - 16), blueTerm, greenTerm, redTerm));
    }
    if (width % 2) {
        const int d = u[pairs * ChromaStep] - 128;
        const int e = v[pairs * ChromaStep] - 128;
        put(width - 1, pixel(298 * (y[width - 1] - 16), 516 * d + 128, -100 * d - 208 * e + 128, 409 * e + 128));
    }
}

// Every row of a picture, the body of both the plain and the AVX2 build of each conversion.
template <int ChromaStep>
__attribute__((always_inline)) inline void convertRows(const uint8_t* y, int yPitch, const uint8_t* u, int uPitch,
                                                      const uint8_t* v, int vPitch, int width, int height,
                                                      uint8_t* out) {
    for (int row = 0; row < height; ++row) {
        convertRow<ChromaStep>(y + static_cast<ptrdiff_t>(row) * yPitch, u + static_cast<ptrdiff_t>(row / 2) * uPitch,
                               v + static_cast<ptrdiff_t>(row / 2) * vPitch, width,
                               out + static_cast<size_t>(row) * width * 4);
    }
}

template <int ChromaStep>
void convertPlain(const uint8_t* y, int yPitch, const uint8_t* u, int uPitch, const uint8_t* v, int vPitch, int width,
                  int height, uint8_t* out) {
    convertRows<ChromaStep>(y, yPitch, u, uPitch, v, vPitch, width, height, out);
}

template <int ChromaStep>
__attribute__((target("avx2"))) void convertAvx2(const uint8_t* y, int yPitch, const uint8_t* u, int uPitch,
                                                 const uint8_t* v, int vPitch, int width, int height, uint8_t* out) {
    convertRows<ChromaStep>(y, yPitch, u, uPitch, v, vPitch, width, height, out);
}

// Wider vectors where the processor has them, looked up once.
bool hasAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

}  // namespace

void convertI420ToBgra(const uint8_t* y, int yPitch, const uint8_t* u, int uPitch, const uint8_t* v, int vPitch,
                       int width, int height, uint8_t* out) {
    (hasAvx2() ? convertAvx2<1> : convertPlain<1>)(y, yPitch, u, uPitch, v, vPitch, width, height, out);
}

void convertNv12ToBgra(const uint8_t* y, int yPitch, const uint8_t* uv, int uvPitch, int width, int height,
                       uint8_t* out) {
    (hasAvx2() ? convertAvx2<2> : convertPlain<2>)(y, yPitch, uv, uvPitch, uv + 1, uvPitch, width, height, out);
}

}  // namespace qn::platform
