#pragma once
// Sound at a lower rate than the output's, carried up to the output's rate by linear
// interpolation: the host lowers the rate of its sound for a slow link, and the output stays open
// at the rate it had. Packets are carried up one at a time as they arrive, each going on from the
// one before: it joins the last frame before it, and the place of the next output frame between
// two input frames carries over, so over many packets the frames out keep to frames in * outRate /
// inRate whatever the ratio.
#include <cstdint>
#include <vector>

namespace qn::guest {

// What one packet leaves to the next. A new one (or a reset one) starts afresh.
struct Upsampling {
    int inRate = 0;  // of the packets so far; 0 before the first
    int outRate = 0;
    bool joined = false;  // `last` holds a frame
    int16_t last[2] = {0, 0};  // the frame before the next packet, left and right
    int64_t place = 0;  // of the next output frame after `last`, in 1/outRate of an input frame
};

// One packet's `frames` frames of 16-bit little-endian samples, `channels` (1 or more) to a frame,
// as stereo frames (left, right, ...) at `outRate` (not below `inRate`) into `out`; how many. One
// channel plays on both sides; of more than two, the first two. A packet at another rate than the
// one before goes on from the last frame before it, as the first packet after a reset goes on from
// its own first.
int upsample(Upsampling& state, const uint8_t* samples, int frames, int channels, int inRate, int outRate,
             std::vector<int16_t>& out);

}  // namespace qn::guest
