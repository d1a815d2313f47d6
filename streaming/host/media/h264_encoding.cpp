/*
 * Sets up an H.264 encoder and turns its output into Annex B, where a start code precedes each
 * unit. prepareEncoder comes first: it keeps or replaces the encoder and stores its parameter
 * sets, which encodeFrame then puts before the pictures requested as keyframes. Parameter sets and
 * pictures may arrive with length prefixes or with start codes already in place.
 */
#include "streaming/host/media/h264_encoding.h"

#include "foundation/log.h"

namespace qn::host {

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr int64_t kPictureDuration = 166667;  // 1/60 s in 100-ns units

void appendWithStartCode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    out.insert(out.end(), kStartCode, kStartCode + 4);
    out.insert(out.end(), data, data + size);
}

}  // namespace

// Each entry is a two-byte big-endian length and its data: 00 04 takes four bytes and moves
// `position` on by six. A truncated entry ends the reading, and the entries before it stay in
// `out`.
void appendParameterSets(const uint8_t* record, size_t size, size_t& position, int count, std::vector<uint8_t>& out) {
    for (int i = 0; i < count; ++i) {
        if (position > size || size - position < 2) return;
        const size_t length = static_cast<size_t>(record[position]) << 8 | record[position + 1];
        position += 2;
        if (length > size - position) return;
        appendWithStartCode(record + position, length, out);
        position += length;
    }
}

// A blob of seven bytes or fewer, or of neither known form, leaves `sequenceHeader` as it was.
void takeSequenceHeader(const std::vector<uint8_t>& blob, std::vector<uint8_t>& sequenceHeader) {
    if (blob.size() <= 7) return;
    if (blob[0] == 1) {
        // Sequence parameter sets counted by the low 5 bits of byte 5, then the picture parameter
        // sets counted by the byte after them.
        sequenceHeader.clear();
        size_t position = 6;
        appendParameterSets(blob.data(), blob.size(), position, blob[5] & 0x1F, sequenceHeader);
        if (position < blob.size()) {
            const int pictureSets = blob[position++];
            appendParameterSets(blob.data(), blob.size(), position, pictureSets, sequenceHeader);
        }
    } else if (blob[0] == 0 && blob[1] == 0) {
        sequenceHeader = blob;
    }
}

void appendAnnexB(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    const bool annexB = size >= 3 && data[0] == 0 && data[1] == 0 &&
                        (data[2] == 1 || (size >= 4 && data[2] == 0 && data[3] == 1));
    if (annexB) {
        out.insert(out.end(), data, data + size);
        return;
    }
    size_t position = 0;
    // `position` never passes `size`, so the unsigned subtraction cannot wrap. A zero or overlong
    // length ends the loop and keeps the units already copied.
    while (size - position >= 4) {
        const size_t length = static_cast<size_t>(data[position]) << 24 |
                              static_cast<size_t>(data[position + 1]) << 16 |
                              static_cast<size_t>(data[position + 2]) << 8 | data[position + 3];
        position += 4;
        if (length == 0 || length > size - position) return;
        appendWithStartCode(data + position, length, out);
        position += length;
    }
}

EncoderSetup prepareEncoder(H264Encoder& encoder, int width, int height, int bitrate) {
    if (encoder.encoder && encoder.width == width && encoder.height == height) {
        if (encoder.bitrate != bitrate) {
            // Noted even if the encoder refuses the rate, so the same request is not repeated for
            // every picture.
            encoder.bitrate = bitrate;
            if (!encoder.encoder->setBitrate(bitrate)) log("Streaming host: the encoder kept its rate.");
        }
        return EncoderSetup::Kept;
    }
    // The old encoder is released first, so after a failure there is none and encodeFrame returns
    // false.
    encoder.encoder.reset();
    encoder.width = 0;
    encoder.height = 0;
    encoder.sequenceHeader.clear();
    std::string why;
    encoder.encoder = platform::VideoEncoder::create(width, height, bitrate, encoder.helperNames, why);
    if (!encoder.encoder) {
        log("Streaming host: no H.264 encoder for " + std::to_string(width) + "x" + std::to_string(height) + ": " +
            why);
        return EncoderSetup::Failed;
    }
    encoder.width = width;
    encoder.height = height;
    encoder.bitrate = bitrate;
    takeSequenceHeader(encoder.encoder->parameterSets(), encoder.sequenceHeader);
    return EncoderSetup::Created;
}

bool encodeFrame(H264Encoder& encoder, const std::vector<uint8_t>& nv12, bool keyframe, std::vector<uint8_t>& out) {
    out.clear();
    if (!encoder.encoder) return false;
    std::vector<uint8_t> produced;
    const bool encoded = encoder.encoder->encode(nv12.data(), encoder.sampleTime, keyframe, produced);
    // Time advances after a failed picture too, and carries on when the encoder is replaced.
    encoder.sampleTime += kPictureDuration;
    if (!encoded) return false;
    appendAnnexB(produced.data(), produced.size(), out);
    // A viewer who starts at this keyframe needs the parameter sets before it can decode.
    if (keyframe && !out.empty()) out.insert(out.begin(), encoder.sequenceHeader.begin(), encoder.sequenceHeader.end());
    return !out.empty();
}

}  // namespace qn::host
