#pragma once
// Numbers stored in a fixed byte order in a file or a message, read and written one byte at a time,
// so that neither the machine's own order nor the alignment of the bytes matters.
#include <cstdint>

namespace qn {

inline uint32_t bigEndian16(const void* at) {
    const auto* bytes = static_cast<const unsigned char*>(at);
    return static_cast<uint32_t>(bytes[0]) << 8 | bytes[1];
}

inline uint32_t bigEndian32(const void* at) {
    const auto* bytes = static_cast<const unsigned char*>(at);
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

inline uint32_t littleEndian32(const void* at) {
    const auto* bytes = static_cast<const unsigned char*>(at);
    return static_cast<uint32_t>(bytes[3]) << 24 | static_cast<uint32_t>(bytes[2]) << 16 |
           static_cast<uint32_t>(bytes[1]) << 8 | bytes[0];
}

inline void putBigEndian16(void* at, uint32_t value) {
    auto* bytes = static_cast<unsigned char*>(at);
    bytes[0] = static_cast<unsigned char>(value >> 8 & 0xFF);
    bytes[1] = static_cast<unsigned char>(value & 0xFF);
}

inline void putBigEndian32(void* at, uint32_t value) {
    auto* bytes = static_cast<unsigned char*>(at);
    for (int i = 3; i >= 0; --i, value >>= 8) bytes[i] = static_cast<unsigned char>(value & 0xFF);
}

}  // namespace qn
