#pragma once
// From the captured screen to the encoder's picture: the size sent and the conversion of 32-bit
// screen pixels to NV12.
#include <cstdint>
#include <vector>

namespace qn::host {

struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

// The size a desktop of screenWidth x screenHeight is sent at: no larger than the height limit
// (maxHeight, 0 meaning the screen's own; with its 16:9 width) and than the size the viewer asked
// for (at least 320 x 180), keeping the screen's shape; both sides even and at least 2.
PictureSize outputSize(int screenWidth, int screenHeight, int maxHeight, int requestedWidth, int requestedHeight);

// Converts a screen picture (4 bytes a pixel: blue, green, red, unused; rows `stride` bytes apart)
// to NV12 of out.width x out.height: a luma plane, then interleaved U and V at half size, with
// limited-range BT.601 coefficients. A picture of another size is scaled by taking the nearest
// screen pixel, without filtering. `nv12` is resized to width * height * 3 / 2.
void convertToNv12(const uint8_t* pixels, int stride, int width, int height, PictureSize out,
                   std::vector<uint8_t>& nv12);

// The same conversion pixel by pixel, as the rule reads: the reference that tests hold the fast
// conversion to.
void convertToNv12Reference(const uint8_t* pixels, int stride, int width, int height, PictureSize out,
                            std::vector<uint8_t>& nv12);

// The lower rendition's size beside a full picture: half of it each way, even, at least 2 x 2.
PictureSize lowerRenditionSize(PictureSize full);

// Scales an NV12 picture of `from` down to `to` (at most half of it each way) by averaging each
// 2 x 2 block of luma and of chroma pairs. `out` is resized to to.width * to.height * 3 / 2.
void halveNv12(const std::vector<uint8_t>& nv12, PictureSize from, PictureSize to, std::vector<uint8_t>& out);

}  // namespace qn::host
