#pragma once
// The relay frame QNTL: the unit inside every binary WebSocket message between the relay and a
// remote guest. Layout: tag "QNTL", kind (uint8), payload length (uint32 little-endian, not
// aligned), payload.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "streaming/net/byte_order.h"

namespace qn::net {

constexpr uint32_t kRelayFrameTag = tagValue("QNTL");
constexpr size_t kRelayFrameHeaderSize = 9;

enum RelayFrameKind : uint8_t {
    kRelayJson = 1,   // JSON text, one object
    kRelayVideo = 2,  // one QNV1 message
    kRelayAudio = 3,  // one QNA1 packet
    kRelayPad = 4,    // one QNG1 report
};

std::vector<uint8_t> makeRelayFrame(uint8_t kind, const void* payload, size_t size);

struct RelayFrameView {
    uint8_t kind = 0;
    const uint8_t* payload = nullptr;  // points into the message that was read
    size_t size = 0;
};

// Nothing when the message is shorter than 9 bytes, is not tagged "QNTL" or holds fewer bytes than
// its length field promises; bytes after the payload are ignored.
std::optional<RelayFrameView> readRelayFrame(const uint8_t* data, size_t size);

}  // namespace qn::net
