/*
 * Decides once a period whether the bit rate is cut, raised or held, a cut taking precedence.
 */
#include "streaming/host/link_rate.h"

#include "streaming/host/stream_limits.h"

namespace qn::host {

bool LinkRate::periodOver(int64_t nowMs) {
    if (periodStartMs < 0) periodStartMs = nowMs;
    return nowMs - periodStartMs >= kLinkRatePeriodMs;
}

RateStep LinkRate::judge(const std::vector<FragmentLoss*>& losses, bool capped, int64_t nowMs) {
    if (!periodOver(nowMs)) return RateStep::Hold;
    bool lossy = fellBehind;
    for (FragmentLoss* loss : losses) {
        // With 30 sent, 2 asked again is lossy (2 > 1.5), 1 is not.
        if (loss->sent >= kLeastFragmentsJudged &&
            static_cast<double>(loss->asked) > kCutLossShare * static_cast<double>(loss->sent)) {
            lossy = true;
        }
        loss->sent = 0;
        loss->asked = 0;
    }
    periodStartMs = nowMs;
    fellBehind = false;
    if (lossy) {
        // A cut restarts the quiet time too, so a raise waits 5000 ms after any change.
        lastCutMs = lastChangeMs = nowMs;
        return RateStep::Cut;
    }
    if (capped && nowMs - lastChangeMs >= kLinkRaiseQuietMs) {
        lastChangeMs = nowMs;
        return RateStep::Raise;
    }
    return RateStep::Hold;
}

}  // namespace qn::host
