/*
 * Builds and parses the sound messages as flat byte buffers. The builders and the acknowledgement
 * write the same 11-byte header through one helper and put the samples behind it. The reader
 * copies no samples: its view points into the caller's buffer, which must outlive the view.
 */
#include "streaming/net/audio_messages.h"

#include <cassert>
#include <cstring>

namespace qn::net {
namespace {

void writeAudioHeader(uint8_t* out, uint32_t length, uint16_t rate = kAudioRate, uint8_t channels = kAudioChannels) {
    putU32(out, kAudioPacketTag);
    putU32(out + 4, length);
    putU16(out + 8, rate);
    out[10] = channels;
}

}  // namespace

std::vector<uint8_t> makeAudioPacket(const uint8_t* samples, size_t size, uint16_t rate, uint8_t channels) {
    assert(size <= UINT32_MAX - kAudioHeaderSize);
    std::vector<uint8_t> packet(kAudioHeaderSize + size);
    writeAudioHeader(packet.data(), static_cast<uint32_t>(size), rate, channels);
    if (size > 0) std::memcpy(packet.data() + kAudioHeaderSize, samples, size);
    return packet;
}

std::vector<uint8_t> makeAudioRecord(const uint8_t* samples, size_t size) {
    assert(size <= UINT32_MAX - kAudioHeaderSize);
    std::vector<uint8_t> record(4 + kAudioHeaderSize + size);
    // The length leaves out its own four bytes: 1920 sample bytes give 11 + 1920 = 1931 here, in a
    // record of 1935.
    putU32(record.data(), static_cast<uint32_t>(kAudioHeaderSize + size));
    writeAudioHeader(record.data() + 4, static_cast<uint32_t>(size));
    if (size > 0) std::memcpy(record.data() + 4 + kAudioHeaderSize, samples, size);
    return record;
}

std::array<uint8_t, 15> audioAcknowledgement() {
    // The braces zero the array, so the four bytes behind the header are already the silent frame.
    std::array<uint8_t, 15> ack{};
    writeAudioHeader(ack.data(), 4);
    return ack;
}

std::optional<AudioPacketView> readAudioPacket(const uint8_t* data, size_t size) {
    if (size < kAudioHeaderSize || getU32(data) != kAudioPacketTag) return std::nullopt;
    const uint32_t length = getU32(data + 4);
    // The check above keeps size at 11 or more, so this subtraction cannot wrap, as 11 plus a huge
    // sent length could in 32 bits.
    if (size - kAudioHeaderSize < length) return std::nullopt;
    return AudioPacketView{length, getU16(data + 8), data[10], data + kAudioHeaderSize};
}

}  // namespace qn::net
