#pragma once
// The tag every stream datagram opens with, for the threads that sort datagrams by it before a
// reader of the message takes over.
#include <array>
#include <cstddef>
#include <cstdint>

#include "streaming/net/byte_order.h"

namespace qn::net {

// The tag of a datagram; 0 (no tag) when it is shorter than 4 bytes.
inline uint32_t datagramTag(const uint8_t* data, size_t size) {
    return size < 4 ? 0 : getU32(data);
}

// The 4-byte messages that are only a tag: QNVA, QNVK, QNVX and QNAS.
inline std::array<uint8_t, 4> tagOnlyMessage(uint32_t tag) {
    std::array<uint8_t, 4> bytes{};
    putU32(bytes.data(), tag);
    return bytes;
}

}  // namespace qn::net
