/*
 * Chooses the rate the encoder is set to and, about once a second, turns the counts of bytes sent
 * into bits per second.
 */
#include "streaming/host/media/capture_rules.h"

#include <algorithm>

#include "streaming/host/host_record.h"
#include "streaming/host/stream_limits.h"

namespace qn::host {

int32_t streamBitrate() {
    const int32_t rate = targetBitrate.load();
    const int32_t cap = relayBitrateCap.load();
    // A cap of zero or less means none.
    return cap > 0 && cap < rate ? cap : rate;
}

void RateMeter::tick(Host& host, int64_t nowMs) {
    const int64_t elapsed = nowMs - periodStartMs;
    if (elapsed <= 999) return;
    const auto rate = [elapsed](int64_t bytes) {
        // 500000 bytes in 1000 ms give 4000000 bits per second; larger results stop at INT32_MAX.
        return static_cast<int32_t>(std::min<int64_t>(bytes * 8000 / std::max<int64_t>(1, elapsed), INT32_MAX));
    };
    host.media.measuredBitrate.store(rate(host.media.sentBytes.exchange(0)));
    host.media.lowMeasuredBitrate.store(rate(host.media.lowSentBytes.exchange(0)));
    periodStartMs = nowMs;
}

}  // namespace qn::host
