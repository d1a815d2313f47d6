#pragma once
// The H.264 decoder of the streaming guest: one access unit (Annex B) in, the picture it completes
// out, as 32-bit pixels in blue, green, red, alpha order. Low delay: a picture comes out of the
// call that completes it, never later. One decoder belongs to one thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn::platform {

class VideoDecoder {
public:
    // A decoder ready for a new stream; null with the reason when none can be made.
    static std::unique_ptr<VideoDecoder> create(std::string& why);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Decodes one access unit. True when a whole, undamaged picture came out: `pixels` then holds
    // it (width * height * 4 bytes, rows top-down without padding, alpha 255) at the size the
    // picture itself has, whatever the stream announced. False for an access unit that gives no
    // picture (a parameter set alone, a damaged or cut unit, a picture whose references are
    // missing); the decoder stays usable.
    bool decode(const uint8_t* data, size_t size, std::vector<uint8_t>& pixels, int& width, int& height);

    struct State;

private:
    explicit VideoDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace qn::platform
