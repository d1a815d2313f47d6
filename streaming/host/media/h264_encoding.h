#pragma once
// The capture thread's encoder: set up for the picture size, kept at the chosen rate, and turning
// each NV12 picture into one H.264 access unit in Annex B form, keyframes opening with the
// sequence and picture parameter sets.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/video_encoder.h"

namespace qn::host {

// What the encoders' own threads are called (with -1, -2, ...): the full picture's and the smaller
// picture's, told apart in /proc and in a profiler.
inline constexpr const char* kFullPictureEncoderThreads = "qn-encoder";
inline constexpr const char* kLowerPictureEncoderThreads = "qn-lower-enc";

struct H264Encoder {
    std::unique_ptr<platform::VideoEncoder> encoder;  // null when none is set up
    int width = 0;
    int height = 0;
    int64_t sampleTime = 0;  // 100-ns units of the next picture; never reset
    std::vector<uint8_t> sequenceHeader;  // parameter sets, each behind 00 00 00 01
    int bitrate = 8000000;  // bit/s the encoder was last set to
    std::string helperNames = kFullPictureEncoderThreads;
};

// Reads `count` entries (a 16-bit big-endian length, then that many bytes) of an AVC decoder
// configuration record from `position` on and appends each behind 00 00 00 01 to `out`. Stops at
// an entry whose length or bytes run past the record's end; `position` ends after the last
// entry read.
void appendParameterSets(const uint8_t* record, size_t size, size_t& position, int count, std::vector<uint8_t>& out);

// Takes an encoder's parameter sets as it reports them: an AVC decoder configuration record (first
// byte 1) becomes Annex B, Annex B (first bytes 0 0) is kept as it is. A blob of 7 bytes or fewer,
// or of another form, leaves `sequenceHeader` alone.
void takeSequenceHeader(const std::vector<uint8_t>& blob, std::vector<uint8_t>& sequenceHeader);

// Appends encoder output to `out`: Annex B (opening with 00 00 01 or 00 00 00 01) unchanged, else
// NAL units each behind a 4-byte big-endian length, each appended behind 00 00 00 01 (a zero
// length or one past the end ends the reading).
void appendAnnexB(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

enum class EncoderSetup {
    Failed,  // no encoder could be made for the size
    Kept,  // the running encoder, at the new rate if it changed
    Created,  // a new encoder: its first picture must be a keyframe, or no viewer could decode it
};

// Makes the encoder ready for a picture size and rate: a new encoder when there is none or the
// size changed, a rate change in the running one otherwise.
EncoderSetup prepareEncoder(H264Encoder& encoder, int width, int height, int bitrate);

// Encodes one NV12 picture of the encoder's size into `out` (Annex B, parameter sets in front of
// a keyframe). True when it produced bytes.
bool encodeFrame(H264Encoder& encoder, const std::vector<uint8_t>& nv12, bool keyframe, std::vector<uint8_t>& out);

}  // namespace qn::host
