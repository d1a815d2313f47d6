/*
 * Works out the bit rate to encode at and measures the one sent.
 */
#include "streaming/host/capture_rules.h"

#include <algorithm>

#include "streaming/host/host_record.h"
#include "streaming/host/stream_limits.h"

namespace qn::host {

int32_t streamBitrate() {
    int32_t rate = targetBitrate.load();
    for (const int32_t cap : {relayBitrateCap.load(), linkBitrateCap.load()}) {
        // A cap of 0 or less sets no limit.
        if (cap > 0 && cap < rate) rate = cap;
    }
    return rate;
}

void RateMeter::tick(Host& host, int64_t nowMs) {
    const int64_t elapsed = nowMs - periodStartMs;
    if (elapsed <= 999) return;
    // Reading and zeroing in one step loses no bytes added meanwhile.
    const int64_t bytes = host.sentBytes.exchange(0);
    // 1,000,000 bytes in 1000 ms give 8,000,000 bits a second.
    host.measuredBitrate.store(static_cast<int32_t>(std::min<int64_t>(bytes * 8000 / std::max<int64_t>(1, elapsed),
                                                                      INT32_MAX)));
    periodStartMs = nowMs;
}

}  // namespace qn::host
