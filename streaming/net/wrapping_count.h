#pragma once
// Frame ids and the counts a QNVR report carries are 32 bits wide and wrap at 2^32, so they are
// never compared as plain numbers: one is past another by their difference taken as signed, which
// holds while the two are less than 2^31 apart (frame ids at 60 a second wrap after two years, the
// counts of bytes after 4 GiB).
#include <cstdint>

namespace qn::net {

// How far a is past b: negative when a comes before b.
constexpr int32_t wrappedDistance(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b);
}

constexpr bool wrappedBefore(uint32_t a, uint32_t b) {
    return wrappedDistance(a, b) < 0;
}

}  // namespace qn::net
