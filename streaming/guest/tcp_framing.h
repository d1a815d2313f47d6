#pragma once
// The framings of the host's TCP picture and sound streams, read from any source of bytes (a
// connection, or a buffer in tests): whole QNV1 messages back to back on the picture stream, QNA1
// packets each behind a uint32 length on the sound stream. Every length is checked before anything
// is sized by it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace qn::guest {

// Reads exactly `size` bytes; false when the stream ended (or the reader was stopped) first.
using ByteReader = std::function<bool(uint8_t* into, size_t size)>;

// The largest picture a TCP message may carry.
inline constexpr uint32_t kMaxTcpVideoBytes = 8 * 1024 * 1024;

enum class VideoStreamItem {
    Message,      // `message` holds a whole QNV1 message
    EndOfStream,  // the host's end-of-stream marker
    Bad,          // a header that is no QNV1, or a length of 0 or over 8 MiB
    Ended,        // the stream ended
};
VideoStreamItem readVideoStreamMessage(const ByteReader& read, std::vector<uint8_t>& message);

// One sound record: true with the packet in `packet`; false when the stream ended or the length is
// outside 11..512,000 (which ends the stream).
bool readAudioStreamRecord(const ByteReader& read, std::vector<uint8_t>& packet);

}  // namespace qn::guest
