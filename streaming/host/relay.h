#pragma once
// Remote co-op: players elsewhere reach this host through a relay that carries the same picture,
// sound and controller messages over one connection per guest. This build has no relay yet, so
// the host never holds one; the media threads already hand it what it will carry.
#include <cstddef>
#include <cstdint>

namespace qn::host {

struct Relay {
    // Queues a picture (kind 2, a QNV1 message) or sound (kind 3, a QNA1 packet) for every guest
    // that takes it through the relay.
    void broadcast(int kind, const uint8_t* data, size_t size, bool keyframe);
    // Whether a welcomed guest takes its picture through the relay rather than over UDP.
    bool guestsNeedVideo();
};

}  // namespace qn::host
