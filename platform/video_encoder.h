#pragma once
// The H.264 encoder of the streaming host: Baseline profile, NV12 pictures in, Annex B out, one
// picture out for each picture in with no delay, told 60 pictures a second. It makes keyframes
// only when asked, and its rate can change while it runs.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn::platform {

class VideoEncoder {
public:
    // An encoder for pictures of width x height (both even) at a rate in bit/s, whose own threads
    // are named `helperNames`-1, `helperNames`-2 and so on (at most 15 bytes in all), so that two
    // encoders of one process are told apart. Null with the encoder's reason when it cannot be made.
    static std::unique_ptr<VideoEncoder> create(int width, int height, int bitsPerSecond,
                                                const std::string& helperNames, std::string& why);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // The sequence and picture parameter sets, each behind a start code; a decoder needs them
    // before a keyframe, which does not carry them.
    const std::vector<uint8_t>& parameterSets() const;
    // The rate the running encoder works at, in bit/s; a change counts from the next picture.
    int bitrate() const;
    // Changes the rate without a new encoder; false when refused.
    bool setBitrate(int bitsPerSecond);
    // Encodes one picture: width * height bytes of luma, then interleaved chroma (U, V) at half
    // size. `pts` counts 100-nanosecond units. A keyframe starts a new decodable sequence. The
    // picture's NAL units, each behind a start code, go to `out` (replacing what it held); false
    // when the encoder failed.
    bool encode(const uint8_t* nv12, int64_t pts, bool keyframe, std::vector<uint8_t>& out);

    struct State;

private:
    explicit VideoEncoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace qn::platform
