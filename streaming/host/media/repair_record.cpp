#include "streaming/host/media/repair_record.h"

#include <algorithm>

#include "streaming/host/stream_limits.h"

namespace qn::host {

int RepairRecord::probeIndex(uint16_t count, bool takesUdp, bool repairs, uint32_t random, int64_t nowMs) const {
    if (!takesUdp || proven_ || count == 0) return -1;
    if (repairs ? probes_ > 0 && nowMs - lastProbeMs_ < kProbeEveryMs : probe_ || probes_ >= kMostProbes) return -1;
    // A frame of one fragment is held back whole: the next frame shows it missing.
    return count == 1 ? 0 : static_cast<int>(random % (count - 1u));
}

void RepairRecord::sent(uint32_t frameId, uint16_t count, size_t bytes, int heldBack, int64_t nowMs) {
    frames_.push_back(Frame{frameId, count, bytes, std::vector<bool>(count, false),
                            std::vector<std::optional<int64_t>>(count)});
    keptBytes_ += bytes;
    while (frames_.size() > kFrameHistoryLength) {
        // A probe whose frame is gone was not answered in time; the next frame may carry another.
        if (probe_ && probe_->frameId == frames_.front().id) probe_.reset();
        keptBytes_ -= frames_.front().bytes;
        frames_.pop_front();
    }
    allowance_ = std::min(allowance_ + kRepairShare * static_cast<double>(bytes),
                          kRepairShare * static_cast<double>(keptBytes_));
    if (heldBack >= 0) {
        probe_ = Probe{frameId, static_cast<uint16_t>(heldBack), nowMs, false};
        ++probes_;
        lastProbeMs_ = nowMs;
    }
}

RepairRecord::Frame* RepairRecord::find(uint32_t frameId) {
    for (Frame& frame : frames_) {
        if (frame.id == frameId) return &frame;
    }
    return nullptr;
}

RepairRecord::Verdict RepairRecord::ask(const net::RepairRequest& request, const std::vector<size_t>& sizes,
                                        int64_t nowMs, int64_t tripMs) {
    Verdict verdict;
    Frame* found = find(request.frameId);
    // A frame it was not sent, or was sent too long ago: nothing to answer or count.
    if (!found) return verdict;
    Frame& frame = *found;
    std::vector<uint16_t> named;
    if (request.wholeFrame) {
        for (uint16_t i = 0; i < frame.count; ++i) named.push_back(i);
    } else {
        std::vector<bool> seen(frame.count, false);
        for (uint16_t index : request.indices) {
            if (index >= frame.count) return {};  // a fragment the frame never had
            if (seen[index]) continue;
            seen[index] = true;
            named.push_back(index);
        }
    }
    const bool probed = probe_ && probe_->frameId == frame.id;
    // Only a request that misses some of the frame, not all of it, shows what arrived; a frame of
    // one fragment held back is missed whole.
    verdict.proved = probed && (frame.count == 1 || (!request.wholeFrame && named.size() < frame.count)) &&
                     std::find(named.begin(), named.end(), probe_->index) != named.end();
    for (uint16_t index : named) {
        const bool heldBack = probed && index == probe_->index;
        // The held-back fragment was never lost on the way, and is answered whatever the allowance.
        if (!heldBack && !frame.asked[index]) {
            frame.asked[index] = true;
            ++verdict.lost;
        }
        if (index >= sizes.size()) continue;
        const double cost = static_cast<double>(sizes[index]);
        const std::optional<int64_t> resentMs = frame.resentMs[index];
        if (heldBack) {
            if (!verdict.proved) continue;
            probe_->followed = true;
        } else if (resentMs && nowMs - *resentMs < tripMs) {
            continue;  // its answer is still on its way: this ask left before it could arrive
        } else if (allowance_ < cost) {
            continue;
        } else {
            allowance_ -= cost;
        }
        frame.resentMs[index] = nowMs;
        verdict.resend.push_back(index);
    }
    if (verdict.proved) {
        proven_ = true;
        probe_.reset();
    }
    return verdict;
}

std::optional<std::pair<uint32_t, uint16_t>> RepairRecord::dueProbe(int64_t nowMs, int64_t roundTripMs) {
    const int64_t followMs = std::min(kProbeFollowMs + 2 * std::max<int64_t>(0, roundTripMs), kLongestProbeFollowMs);
    if (!probe_ || probe_->followed || nowMs - probe_->sentMs < followMs) return std::nullopt;
    probe_->followed = true;
    return std::pair{probe_->frameId, probe_->index};
}

}  // namespace qn::host
