#include "streaming/guest/link_watch.h"

namespace qn::guest {

bool SlowLinkWatch::update(int64_t nowMs, uint32_t newestFrameId, int delivered) {
    if (!started_) {
        started_ = true;
        spanStartMs_ = nowMs;
        spanStartId_ = newestFrameId;
        spanStartDelivered_ = delivered;
        return false;
    }
    if (nowMs - spanStartMs_ < kSpanMs) return false;
    const auto sent = static_cast<int64_t>(static_cast<int32_t>(newestFrameId - spanStartId_));
    const int64_t arrived = delivered - spanStartDelivered_;
    spanStartMs_ = nowMs;
    spanStartId_ = newestFrameId;
    spanStartDelivered_ = delivered;
    if (sent < kLeastSent) return false;
    const bool wasSlow = slow_;
    if (2 * arrived < sent) {
        if (++poorSpans_ >= 2) slow_ = true;
    } else {
        poorSpans_ = 0;
        if (5 * arrived >= 4 * sent) slow_ = false;
    }
    return slow_ != wasSlow;
}

}  // namespace qn::guest
