#pragma once
// H264Decoder: turns the H.264 access unit of each QNV1 message into one picture of 32-bit pixels
// (blue, green, red, alpha). It is opened for the picture size a message announces and opened
// afresh when that size changes; one decoder belongs to the decode thread and is never shared.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qn::platform {
class VideoDecoder;
}

namespace qn::guest {

class H264Decoder {
public:
    H264Decoder();
    ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    // Makes sure a decoder is open for this size: true at once when it is; otherwise the old one is
    // closed and a new one opened ("H.264 decoder ready WxH" in the log). False, logged, when none
    // can be opened; the next call tries again.
    bool init(int width, int height);
    // Decodes one access unit; true when a picture came out, which `pixels`, `width` and `height`
    // then hold at the picture's own size (rows top-down, no padding, alpha 255). The keyframe flag
    // is what the message says; the decoder finds its own way into the stream.
    bool decode(const uint8_t* data, size_t size, bool keyframe, std::vector<uint8_t>& pixels, int& width,
                int& height);
    void close();

    bool isOpen() const { return decoder_ != nullptr; }

    // The buffer the next picture is decoded into. The picture hand-over swaps it with the picture
    // it replaces, so a steady stream goes back and forth between two buffers instead of allocating
    // one per picture.
    std::vector<uint8_t> pictureBuffer;
    // How many times a decoder was opened, for tests.
    int opens() const { return opens_; }

private:
    std::unique_ptr<platform::VideoDecoder> decoder_;
    int width_ = 0;
    int height_ = 0;
    int opens_ = 0;
};

}  // namespace qn::guest
