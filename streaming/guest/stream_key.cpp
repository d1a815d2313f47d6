/*
 * Keeps the current media key and builds outgoing datagrams with it, one mutex covering both so
 * that a key is never replaced while a datagram is being built.
 */
#include "streaming/guest/stream_key.h"

namespace qn::guest {

void StreamKey::set(std::optional<net::MediaKey> key) {
    MutexLock lock(mutex_);
    key_ = key;
}

std::vector<uint8_t> StreamKey::withKeyTrailer(const uint8_t* data, size_t size) const {
    MutexLock lock(mutex_);
    return net::withMediaKey(data, size, key_);
}

std::vector<uint8_t> withKeyTrailer(const StreamKey* key, const uint8_t* data, size_t size) {
    // Without a key object the caller still gets its own copy of the bytes.
    return key ? key->withKeyTrailer(data, size) : std::vector<uint8_t>(data, data + size);
}

}  // namespace qn::guest
