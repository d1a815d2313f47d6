#pragma once
// The key the host handed this device with its stream (streaming/net/media_key.h): the stream start
// answer's, or a remote co-op welcome's. Every control datagram to the host's picture and sound
// ports carries it, and every controller report to its input port, so that the host can tell the
// device's own from datagrams forged in its name.
// Set by the session thread (a relay session again at each welcome), read by the picture, sound and
// input threads for each datagram they send; without one (a host that hands none) the datagrams go as
// they always did.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/mutex.h"
#include "streaming/net/media_key.h"

namespace qn::guest {

class StreamKey {
public:
    void set(std::optional<net::MediaKey> key) QN_EXCLUDES(mutex_);
    // The datagram as it goes to the host: with the key's trailer appended, when there is a key.
    // The key goes in clear, nothing is signed: only a sender that was handed the key over the
    // device's own connection knows it.
    std::vector<uint8_t> withKeyTrailer(const uint8_t* data, size_t size) const QN_EXCLUDES(mutex_);

private:
    mutable Mutex mutex_;
    std::optional<net::MediaKey> key_ QN_GUARDED_BY(mutex_);
};

// The datagram with the key's trailer appended, or as it is without one (`key` null).
std::vector<uint8_t> withKeyTrailer(const StreamKey* key, const uint8_t* data, size_t size);

}  // namespace qn::guest
