/*
 * Wraps a payload in a tagged, length-prefixed frame and gives back a view of it without copying.
 */
#include "streaming/net/relay_frame.h"

#include <cstring>

namespace qn::net {

std::vector<uint8_t> makeRelayFrame(uint8_t kind, const void* payload, size_t size) {
    std::vector<uint8_t> frame(kRelayFrameHeaderSize + size);
    putU32(frame.data(), kRelayFrameTag);
    frame[4] = kind;
    putU32(frame.data() + 5, static_cast<uint32_t>(size));
    // An empty payload may come with a null pointer, which memcpy must not be given.
    if (size > 0) std::memcpy(frame.data() + kRelayFrameHeaderSize, payload, size);
    return frame;
}

std::optional<RelayFrameView> readRelayFrame(const uint8_t* data, size_t size) {
    if (size < kRelayFrameHeaderSize || getU32(data) != kRelayFrameTag) return std::nullopt;
    const uint32_t length = getU32(data + 5);
    // Subtracting avoids the wrap that length + 9 could have in 32 bits.
    if (size - kRelayFrameHeaderSize < length) return std::nullopt;
    return RelayFrameView{data[4], data + kRelayFrameHeaderSize, length};
}

}  // namespace qn::net
