#pragma once
// Decodes the host's H.264 pictures in tests and benchmarks (libavcodec), to check what a viewer
// would see.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qn::test {

// A decoded picture, planar 4:2:0.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y;  // width * height
    std::vector<uint8_t> u;  // (width / 2) * (height / 2)
    std::vector<uint8_t> v;

    struct Rgb {
        int red = 0;
        int green = 0;
        int blue = 0;
    };
    // The colour at a pixel, from limited-range BT.601.
    Rgb rgbAt(int column, int row) const;
    uint8_t lumaAt(int column, int row) const { return y[static_cast<size_t>(row) * width + column]; }
};

class H264TestDecoder {
public:
    H264TestDecoder();
    ~H264TestDecoder();
    H264TestDecoder(const H264TestDecoder&) = delete;
    H264TestDecoder& operator=(const H264TestDecoder&) = delete;

    // Decodes one access unit (Annex B). True when it gave a picture.
    bool decode(const uint8_t* data, size_t size, DecodedPicture& picture);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace qn::test
