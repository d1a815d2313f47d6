#pragma once
// The sound messages between the host and its viewers. Little-endian:
// - QNA1, one block of sound: tag, sample byte count (uint32), rate (uint16, 48000), channels
//   (uint8, 2), then signed 16-bit PCM, left then right (11-byte header). A stream packet holds
//   10 ms: 480 stereo frames, 1920 bytes, 1931 in all. One per datagram on UDP 28767; on TCP 28769
//   each behind a uint32 length, so the stream is 1935-byte records.
// - QNAS, a subscription from the viewer (tag only); the host answers each with the 15-byte QNA1
//   acknowledgement: length 4, 48000 Hz, 2 channels, one silent stereo frame.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "streaming/net/byte_order.h"
#include "streaming/net/datagram_tag.h"

namespace qn::net {

constexpr uint32_t kAudioPacketTag = tagValue("QNA1");
constexpr uint32_t kAudioSubscribeTag = tagValue("QNAS");

constexpr size_t kAudioHeaderSize = 11;
constexpr uint16_t kAudioRate = 48000;
constexpr uint8_t kAudioChannels = 2;
constexpr size_t kAudioBlockFrames = 480;  // 10 ms at 48 kHz
constexpr size_t kAudioFrameBytes = size_t{kAudioChannels} * 2;  // one 16-bit sample per channel
constexpr size_t kAudioBlockBytes = kAudioBlockFrames * kAudioFrameBytes;  // 1920
constexpr size_t kAudioPacketSize = kAudioHeaderSize + kAudioBlockBytes;  // 1931
constexpr size_t kAudioRecordSize = 4 + kAudioPacketSize;  // 1935

// A QNA1 packet of `size` sample bytes at 48000 Hz, 2 channels, or at the rate and channels given.
std::vector<uint8_t> makeAudioPacket(const uint8_t* samples, size_t size, uint16_t rate = kAudioRate,
                                     uint8_t channels = kAudioChannels);
// The same behind its uint32 length, as one record of the TCP sound stream.
std::vector<uint8_t> makeAudioRecord(const uint8_t* samples, size_t size);
// The answer to every QNAS: "QNA1", length 4, 48000, 2, four zero bytes.
std::array<uint8_t, 15> audioAcknowledgement();

struct AudioPacketView {
    uint32_t length = 0;
    uint16_t rate = 0;
    uint8_t channels = 0;
    const uint8_t* samples = nullptr;  // `length` bytes inside the packet read
};

// A QNA1 packet whose samples are all there; bytes past them are ignored. Rate and channels are
// given as sent: what a player makes of odd values is its own rule.
std::optional<AudioPacketView> readAudioPacket(const uint8_t* data, size_t size);

}  // namespace qn::net
