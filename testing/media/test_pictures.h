#pragma once
// Known pictures for the streaming tests and benchmarks, in NV12 (the luma plane, then the U and V
// samples interleaved at half size each way), the format the host's H.264 encoder takes.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qn::test {

struct Nv12Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;
};

// One colour in limited-range BT.601.
struct Yuv {
    uint8_t y = 16, u = 128, v = 128;
};

// Four quadrants: top left, top right, bottom left, bottom right.
Nv12Picture quadrantPicture(int width, int height, const Yuv (&colours)[4]);
// A picture that changes from number to number (moving bars and gradients), so that every frame
// carries real motion for the encoder.
Nv12Picture movingPicture(int width, int height, int number);

}  // namespace qn::test
