#include "streaming/guest/sound_upsampler.h"

#include <cmath>

namespace qn::guest {

int upsample(Upsampling& state, const uint8_t* samples, int frames, int channels, int inRate, int outRate,
             std::vector<int16_t>& out) {
    out.clear();
    if (frames <= 0 || channels <= 0 || inRate <= 0 || outRate <= 0) return 0;
    // Frame 0 is the one before the packet, frame k the packet's k-th from 1.
    const auto at = [&](int64_t frame, int side) {
        if (frame == 0) return state.last[side];
        const uint8_t* s = samples + ((frame - 1) * channels + (channels == 1 ? 0 : side)) * 2;
        return static_cast<int16_t>(s[0] | s[1] << 8);
    };
    if (!state.joined) {
        // Nothing before it: its first frame stands in for the one before.
        state.last[0] = at(1, 0);
        state.last[1] = at(1, 1);
        state.joined = true;
    }
    if (state.inRate != inRate || state.outRate != outRate) {
        // The first output frame one output step after the frame before; at the same rates, the
        // packet's first frame itself.
        state.inRate = inRate;
        state.outRate = outRate;
        state.place = inRate;
    }
    const int64_t end = int64_t{frames} * outRate;  // the packet's last frame
    out.reserve(static_cast<size_t>(end / inRate + 1) * 2);
    for (; state.place <= end; state.place += inRate) {
        const int64_t frame = state.place / outRate;
        const int64_t part = state.place % outRate;
        for (int side = 0; side < 2; ++side) {
            const int a = at(frame, side);
            if (part == 0) {
                out.push_back(static_cast<int16_t>(a));
                continue;
            }
            const int b = at(frame + 1, side);
            const double value = a + static_cast<double>(b - a) * static_cast<double>(part) / outRate;
            out.push_back(static_cast<int16_t>(std::lround(value)));
        }
    }
    state.place -= end;
    state.last[0] = at(frames, 0);
    state.last[1] = at(frames, 1);
    return static_cast<int>(out.size() / 2);
}

}  // namespace qn::guest
