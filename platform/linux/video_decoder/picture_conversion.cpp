#include "platform/linux/video_decoder/picture_conversion.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace qn::platform {
namespace {

// The same formula as yuvToBgra, shaped for the compiler's vector code (the file is built with
// -O3): two pixels per chroma sample with the chroma terms worked out once, each pixel stored as
// one 32-bit word. Processors without AVX2 take it; the AVX2 build below takes the ends of rows.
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

// Every row of a picture, the plain build of each conversion.
template <int ChromaStep>
void convertPlain(const uint8_t* y, int yPitch, const uint8_t* u, int uPitch, const uint8_t* v, int vPitch, int width,
                  int height, uint8_t* out) {
    for (int row = 0; row < height; ++row) {
        convertRow<ChromaStep>(y + static_cast<ptrdiff_t>(row) * yPitch, u + static_cast<ptrdiff_t>(row / 2) * uPitch,
                               v + static_cast<ptrdiff_t>(row / 2) * vPitch, width,
                               out + static_cast<size_t>(row) * width * 4);
    }
}

// The same formula 16 pixels at a time in 16-bit lanes. 298 (Y - 16) = 256 (Y - 16) + 42 (Y - 16),
// and a multiple of 256 passes through the shift whole, so each channel is (Y - 16) plus whole
// multiples of D and E plus a shifted rest that fits 16 bits:
//   blue  = (Y - 16) + 2D + ((42 (Y - 16) + 4D + 128) >> 8)            (516 = 512 + 4)
//   green = (Y - 16) - E  + ((42 (Y - 16) - 100D + 48E + 128) >> 8)     (-208 = -256 + 48)
//   red   = (Y - 16) + 2E + ((42 (Y - 16) - 103E + 128) >> 8)           (409 = 512 - 103)
// exactly what yuvToBgra gives; packing to bytes clamps to 0..255. A 1080p picture converts in
// about half the time the compiler's own vector code took (guest_video_bench).
template <int ChromaStep>
__attribute__((target("avx2"))) void convertAvx2(const uint8_t* y, int yPitch, const uint8_t* u, int uPitch,
                                                 const uint8_t* v, int vPitch, int width, int height, uint8_t* out) {
    const __m256i k16 = _mm256_set1_epi16(16), k128 = _mm256_set1_epi16(128), k42 = _mm256_set1_epi16(42);
    const __m256i k100 = _mm256_set1_epi16(100), k48 = _mm256_set1_epi16(48), k103 = _mm256_set1_epi16(103);
    const __m256i opaque = _mm256_set1_epi16(255);
    // NV12: U and V alternate; each sample goes to the two pixels that share it.
    const __m128i spreadU = _mm_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14);
    const __m128i spreadV = _mm_setr_epi8(1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15);
    const int blocks = width / 16;
    for (int row = 0; row < height; ++row) {
        const uint8_t* yRow = y + static_cast<ptrdiff_t>(row) * yPitch;
        const uint8_t* uRow = u + static_cast<ptrdiff_t>(row / 2) * uPitch;
        const uint8_t* vRow = v + static_cast<ptrdiff_t>(row / 2) * vPitch;
        uint8_t* outRow = out + static_cast<size_t>(row) * width * 4;
        for (int b = 0; b < blocks; ++b) {
            __m128i uu, vv;
            if constexpr (ChromaStep == 2) {
                const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uRow + b * 16));
                uu = _mm_shuffle_epi8(pairs, spreadU);
                vv = _mm_shuffle_epi8(pairs, spreadV);
            } else {
                const __m128i us = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(uRow + b * 8));
                const __m128i vs = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vRow + b * 8));
                uu = _mm_unpacklo_epi8(us, us);
                vv = _mm_unpacklo_epi8(vs, vs);
            }
            const __m256i ys = _mm256_sub_epi16(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(yRow + b * 16))), k16);
            const __m256i d = _mm256_sub_epi16(_mm256_cvtepu8_epi16(uu), k128);
            const __m256i e = _mm256_sub_epi16(_mm256_cvtepu8_epi16(vv), k128);
            const __m256i base = _mm256_add_epi16(_mm256_mullo_epi16(ys, k42), k128);
            const __m256i blue = _mm256_add_epi16(
                _mm256_add_epi16(ys, _mm256_slli_epi16(d, 1)),
                _mm256_srai_epi16(_mm256_add_epi16(base, _mm256_slli_epi16(d, 2)), 8));
            const __m256i green = _mm256_add_epi16(
                _mm256_sub_epi16(ys, e),
                _mm256_srai_epi16(
                    _mm256_add_epi16(_mm256_sub_epi16(base, _mm256_mullo_epi16(d, k100)), _mm256_mullo_epi16(e, k48)),
                    8));
            const __m256i red = _mm256_add_epi16(
                _mm256_add_epi16(ys, _mm256_slli_epi16(e, 1)),
                _mm256_srai_epi16(_mm256_sub_epi16(base, _mm256_mullo_epi16(e, k103)), 8));
            // Bytes per 128-bit half: blue then green, red then alpha; interleaved into pixels.
            const __m256i blueGreen = _mm256_packus_epi16(blue, green);
            const __m256i redAlpha = _mm256_packus_epi16(red, opaque);
            const __m256i blueRed = _mm256_unpacklo_epi8(blueGreen, redAlpha);
            const __m256i greenAlpha = _mm256_unpackhi_epi8(blueGreen, redAlpha);
            const __m256i first = _mm256_unpacklo_epi8(blueRed, greenAlpha);   // pixels 0-3 | 8-11
            const __m256i second = _mm256_unpackhi_epi8(blueRed, greenAlpha);  // pixels 4-7 | 12-15
            uint8_t* to = outRow + static_cast<size_t>(b) * 64;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_permute2x128_si256(first, second, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), _mm256_permute2x128_si256(first, second, 0x31));
        }
        const int done = blocks * 16;
        if (done < width) {
            convertRow<ChromaStep>(yRow + done, uRow + done / 2 * ChromaStep, vRow + done / 2 * ChromaStep,
                                   width - done, outRow + static_cast<size_t>(done) * 4);
        }
    }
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
