#pragma once
// Remote co-op's guests take the picture and sound through the relay as well. The relay's side
// (relay/relay_fanout.h) gives the picture and sound side these, which reach whichever relay runs
// at the time, so that the capture threads hand their pictures and sound on without knowing how
// the relay sends them. A feed nobody set sends nothing that way.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace qn::host {

struct RelayFeed {
    // Whether a welcomed guest takes the full picture through the relay rather than over UDP.
    std::function<bool()> takesPicture = [] { return false; };
    // A picture (one QNV1 message) or sound (one QNA1 packet) for every guest that takes it there.
    std::function<void(const uint8_t* message, size_t size, bool keyframe)> picture = [](const uint8_t*, size_t,
                                                                                          bool) {};
    std::function<void(const uint8_t* packet, size_t size)> sound = [](const uint8_t*, size_t) {};
};

}  // namespace qn::host
