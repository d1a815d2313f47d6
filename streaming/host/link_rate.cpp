#include "streaming/host/link_rate.h"

#include <algorithm>

#include "streaming/host/video_distribution.h"

namespace qn::host {

namespace {

constexpr double kStalledShare = 0.5;

// Frame ids wrap at 2^32: a comes before b when the signed difference is negative.
bool before(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) < 0;
}

}  // namespace

void FragmentLoss::countRequest(uint32_t frameId, uint16_t fragmentCount, bool whole,
                                const std::vector<uint16_t>& indices) {
    if (fromFrame && before(frameId, *fromFrame)) return;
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

void FragmentLoss::restart(std::optional<uint32_t> from) {
    sent = 0;
    asked = 0;
    if (from) {
        fromFrame = from;
        counted.clear();
    }
}

double LinkJudge::threshold() const {
    return noise_ + std::max(kCutLossShare, noise_ / 2);
}

LinkAsk LinkJudge::stepDown(double share, Rendition on, int64_t rate, int64_t nowMs) {
    LinkAsk ask;
    if (on == Rendition::Full) {
        ask.move = Rendition::Low;
        if (tryingFull_) {
            // The full picture still does not fit: back to the lower one, a step below where it
            // was, and the next try waits longer.
            tryingFull_ = false;
            ask.lowStep = -1;
            tryFullAfterMs_ = nowMs + tryWaitMs_;
            tryWaitMs_ = std::min(kLongestTryWaitMs, tryWaitMs_ * 2);
            return ask;
        }
    } else {
        ask.lowStep = -1;
        cleanLowWindows_ = 0;
    }
    // Whether the loss falls with the rate tells congestion from noise: the next window says.
    verifying_ = lossCanBeNoise_;
    movedDown_ = on == Rendition::Full;
    shareBefore_ = share;
    rateBefore_ = rate;
    return ask;
}

LinkAsk LinkJudge::judge(double measured, bool stalled, Rendition on, int64_t rate, bool lowNearFull,
                         int64_t nowMs) {
    // A stalled guest lost at least half of what it was sent, whatever it asked for.
    const double share = stalled ? std::max(measured, kStalledShare) : measured;
    const bool lossy = share > threshold();
    // A step down that left the rate as it was (the lower rendition at its floor) says nothing; a
    // guest still stalled after it is congested still (noise is repaired: it does not stall).
    if (verifying_ && rate < rateBefore_ && !stalled) {
        verifying_ = false;
        // Congestion loses what the link cannot carry: at a lower rate the share lost falls, or,
        // where the link carries far less than either rate, the share that arrives grows.
        const bool fell = share < shareBefore_ - std::max(kCutLossShare, shareBefore_ / 5) ||
                          1 - share >= (1 - shareBefore_) * 1.3;
        if (!fell) {
            // Lost as much at the lower rate: not the rate's doing. Repair answers it, at the rate
            // the guest had; only loss beyond this counts from now on.
            noise_ = std::max({noise_, shareBefore_, share});
            cleanLowWindows_ = 0;
            // After a move down it goes back to the full picture; after a cut the rate goes back up.
            if (movedDown_) return LinkAsk{Rendition::Full, 0};
            return LinkAsk{std::nullopt, +1};
        }
        // Congestion: it stays down; what it still loses is judged as any window is.
    }
    verifying_ = false;
    if (on == Rendition::Full) {
        // A window's burst of loss (a radio's hiccup, a guest's start) moves nobody: loss in two
        // windows in a row does, or much loss at once, or any while the full picture is tried.
        lossyRun_ = lossy ? lossyRun_ + 1 : 0;
        if (lossy && (lossyRun_ >= 2 || tryingFull_ || measured > 4 * threshold())) {
            lossyRun_ = 0;
            return stepDown(share, on, rate, nowMs);
        }
        if (lossy) return {};
        provenClean_ = true;
        tryingFull_ = false;
        tryWaitMs_ = kFirstTryWaitMs;
        // Loss that lessens lowers the bar again, slowly.
        if (share < noise_) noise_ = std::max(share, noise_ * 0.9);
        return {};
    }
    if (lossy) return stepDown(share, on, rate, nowMs);
    ++cleanLowWindows_;
    if (lowNearFull && cleanLowWindows_ >= 2 && nowMs >= tryFullAfterMs_) {
        tryingFull_ = true;
        cleanLowWindows_ = 0;
        return LinkAsk{Rendition::Full, 0};
    }
    return LinkAsk{std::nullopt, +1};
}

Rendition ReceiverLink::renditionAt(uint32_t frameId) const {
    Rendition rendition = Rendition::Full;
    for (const auto& [from, to] : switches) {
        if (before(frameId, from)) break;
        rendition = to;
    }
    return rendition;
}

void ReceiverLink::switchAt(uint32_t frameId, Rendition to) {
    on = to;
    moving.reset();
    switches.emplace_back(frameId, to);
    // A switch older than the history, with one after it, decides no repair any more.
    while (switches.size() > 1 &&
           static_cast<uint32_t>(frameId - switches[1].first) >= static_cast<uint32_t>(kFrameHistoryLength)) {
        switches.pop_front();
    }
}

void LowRate::start(int32_t fullBitrate, int64_t carried) {
    int64_t rate = static_cast<int64_t>(fullBitrate * kLowStartShare);
    if (carried > 0) {
        rate = std::min(rate, std::max<int64_t>(kLeastLowStart,
                                                static_cast<int64_t>(static_cast<double>(carried) * kLowStartOfCarried)));
    }
    if (bitrate > 0) rate = std::min<int64_t>(rate, bitrate);
    bitrate = static_cast<int32_t>(std::max<int64_t>(kLowestLowBitrate, rate));
}

void LowRate::step(int direction, int32_t fullBitrate, int64_t nowMs) {
    if (bitrate <= 0 || direction == 0) return;
    if (direction < 0) {
        if (lastCutMs >= 0 && nowMs - lastCutMs < kLinkWindowMs) return;
        bitrate = std::max(kLowestLowBitrate, static_cast<int32_t>(bitrate * kLowCut));
        lastCutMs = nowMs;
        return;
    }
    if (lastCutMs >= 0 && nowMs - lastCutMs < 2 * kLinkWindowMs) return;
    if (lastRaiseMs >= 0 && nowMs - lastRaiseMs < kLinkWindowMs) return;
    bitrate = std::min(fullBitrate, std::max(bitrate + 1, static_cast<int32_t>(bitrate * kLowRaise)));
    lastRaiseMs = nowMs;
}

bool LowRate::nearFull(int32_t fullBitrate) const {
    return bitrate > 0 && bitrate >= fullBitrate * kTryFullShare;
}

}  // namespace qn::host
