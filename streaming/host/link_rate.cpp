#include "streaming/host/link_rate.h"

#include "streaming/host/stream_limits.h"

namespace qn::host {

void FragmentLoss::countRequest(uint32_t frameId, uint16_t fragmentCount, bool whole,
                                const std::vector<uint16_t>& indices) {
    std::vector<bool>& seen = counted[frameId];
    if (seen.empty()) seen.assign(fragmentCount, false);
    auto count = [&](uint16_t index) {
        if (index >= seen.size() || seen[index]) return;
        seen[index] = true;
        ++asked;
    };
    if (whole) {
        for (uint16_t i = 0; i < fragmentCount; ++i) count(i);
    } else {
        for (uint16_t index : indices) count(index);
    }
    while (counted.size() > kFrameHistoryLength) counted.erase(counted.begin());
}

bool LinkRate::periodOver(int64_t nowMs) {
    if (periodStartMs < 0) periodStartMs = nowMs;
    return nowMs - periodStartMs >= kLinkRatePeriodMs;
}

RateStep LinkRate::judge(const std::vector<FragmentLoss*>& losses, bool capped, int64_t nowMs) {
    if (!periodOver(nowMs)) return RateStep::Hold;
    bool lossy = fellBehind;
    for (FragmentLoss* loss : losses) {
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
