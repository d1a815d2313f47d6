#pragma once
// Test and benchmark support: H.264 access units made with libx264 the way a streaming host makes
// them (Baseline, no delay, no B-frames, one picture in gives one access unit out), plus a few
// known pictures to encode.
#include <cstdint>
#include <memory>
#include <vector>

namespace qn::test {

// A planar 4:2:0 picture (I420): width * height luma bytes, then the U and the V plane at half size.
struct I420Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;

    uint8_t* y() { return bytes.data(); }
    uint8_t* u() { return bytes.data() + static_cast<size_t>(width) * height; }
    uint8_t* v() { return u() + static_cast<size_t>(width / 2) * (height / 2); }
};

// One colour in limited-range BT.601 YUV.
struct Yuv {
    uint8_t y = 16, u = 128, v = 128;
};

// Four quadrants: top left, top right, bottom left, bottom right.
I420Picture quadrantPicture(int width, int height, const Yuv (&colours)[4]);
// A picture that changes from number to number: moving bars and a gradient, so that every frame
// carries real motion for the encoder.
I420Picture movingPicture(int width, int height, int number);

class X264Units {
public:
    // An encoder for width x height (both even) at kbps kilobits a second, zerolatency, sliced
    // threads, IDR only when asked (the sequence and picture parameter sets then come first).
    X264Units(int width, int height, int kbps = 8000);
    ~X264Units();
    X264Units(const X264Units&) = delete;
    X264Units& operator=(const X264Units&) = delete;

    // One access unit, Annex B; empty when the encoder failed.
    std::vector<uint8_t> encode(const I420Picture& picture, bool keyframe);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace qn::test
