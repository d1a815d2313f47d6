/*
 * Holds one platform decoder for the current picture size: init opens or replaces it, decode
 * passes access units on to it, and close drops it along with the remembered size. Until an init
 * has succeeded, decode returns false.
 */
#include "streaming/guest/h264_decoder.h"

#include <string>

#include "platform/video_decoder.h"
#include "streaming/guest/guest_log.h"

namespace qn::guest {

H264Decoder::H264Decoder() = default;
H264Decoder::~H264Decoder() = default;

bool H264Decoder::init(int width, int height) {
    if (decoder_ && width == width_ && height == height_) return true;
    // Closing first also zeroes the size, so a failed create leaves nothing open or remembered.
    close();
    std::string why;
    decoder_ = platform::VideoDecoder::create(why);
    if (!decoder_) {
        log("No H.264 decoder: " + why);
        return false;
    }
    width_ = width;
    height_ = height;
    ++opens_;
    log("H.264 decoder ready " + std::to_string(width) + "x" + std::to_string(height));
    return true;
}

bool H264Decoder::decode(const uint8_t* data, size_t size, bool, std::vector<uint8_t>& pixels, int& width,
                         int& height) {
    if (!decoder_) return false;
    return decoder_->decode(data, size, pixels, width, height);
}

void H264Decoder::close() {
    decoder_.reset();
    width_ = 0;
    height_ = 0;
}

}  // namespace qn::guest
