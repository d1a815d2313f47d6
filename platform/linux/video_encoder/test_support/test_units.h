#pragma once
// Test and benchmark support: H.264 access units made by the host's encoder, the way the host
// sends them (a keyframe opens with the sequence and picture parameter sets).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/video_encoder.h"
#include "testing/media/test_pictures.h"

namespace qn::test {

class TestUnits {
public:
    TestUnits(int width, int height, int bitsPerSecond = 8000000) {
        std::string why;
        encoder_ = platform::VideoEncoder::create(width, height, bitsPerSecond, "qn-test-enc", why);
    }
    // One access unit, Annex B; empty when the encoder failed.
    std::vector<uint8_t> encode(const Nv12Picture& picture, bool keyframe) {
        std::vector<uint8_t> unit;
        if (!encoder_ || !encoder_->encode(picture.bytes.data(), pts_, keyframe, unit)) return {};
        pts_ += 166667;
        if (keyframe) unit.insert(unit.begin(), encoder_->parameterSets().begin(), encoder_->parameterSets().end());
        return unit;
    }

private:
    std::unique_ptr<platform::VideoEncoder> encoder_;
    int64_t pts_ = 0;
};

}  // namespace qn::test
