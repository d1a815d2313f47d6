#pragma once
// Whether the network brings the host's picture. The host numbers the pictures it sends over UDP,
// so the ids seen tell how many it sent; of those, how many arrived whole over a few seconds says
// whether the link carries the stream. The host lowers its rate for a guest that loses pictures;
// a link that still brings fewer than half of them for two spans in a row is too slow, and the
// player is told so until most of them arrive again.
#include <cstdint>

namespace qn::guest {

class SlowLinkWatch {
public:
    static constexpr int64_t kSpanMs = 2000;
    static constexpr int kLeastSent = 30;  // a span with fewer pictures (a still screen) says nothing

    // Once a receive turn, with the newest frame id seen and the pictures delivered so far (once
    // any frame arrived). True when the judgement changed; slow() tells which way.
    bool update(int64_t nowMs, uint32_t newestFrameId, int delivered);
    bool slow() const { return slow_; }

private:
    bool started_ = false;
    int64_t spanStartMs_ = 0;
    uint32_t spanStartId_ = 0;
    int spanStartDelivered_ = 0;
    int poorSpans_ = 0;
    bool slow_ = false;
};

}  // namespace qn::guest
