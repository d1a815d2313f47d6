#include "streaming/host/media/link_rate.h"

#include <algorithm>

#include "streaming/host/stream_limits.h"

namespace qn::host {

namespace {

constexpr double kStalledShare = 0.5;
// Loss beyond this is never taken for noise: a link that loses more at random is of no use at any
// rate, and a guest behind it is better off with the smaller picture.
constexpr double kMostNoise = 0.25;

// Frame ids wrap at 2^32: a comes before b when the signed difference is negative.
bool before(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) < 0;
}

}  // namespace

void FragmentLoss::countLost(uint32_t frameId, uint64_t lost) {
    if (lost == 0 || (fromFrame && before(frameId, *fromFrame))) return;
    if (stillSending && stillSending(frameId)) return;
    asked += lost;
    if (std::find(keyframes.begin(), keyframes.end(), frameId) != keyframes.end()) keyAsked += lost;
}

void FragmentLoss::sentFrame(uint32_t frameId, size_t fragments, bool keyframe) {
    sent += fragments;
    if (!keyframe) return;
    keySent += fragments;
    keyframes.push_back(frameId);
    if (keyframes.size() > 16) keyframes.pop_front();
}

void FragmentLoss::restart(std::optional<uint32_t> from) {
    sent = 0;
    asked = 0;
    if (from) {
        fromFrame = from;
        keySent = keyAsked = 0;
        keyframes.clear();
    }
}

std::optional<double> FragmentLoss::takeKeyframeShare() {
    if (keySent < kLeastJudgedFragments) return std::nullopt;
    const double share = std::min(1.0, static_cast<double>(keyAsked) / static_cast<double>(keySent));
    keySent = keyAsked = 0;
    return share;
}

double LinkJudge::threshold() const {
    return noise_ + std::max(kCutLossShare, noise_ / 2);
}

void LinkJudge::waitLonger(int64_t nowMs) {
    tryFullAfterMs_ = nowMs + tryWaitMs_;
    tryWaitMs_ = std::min(kLongestTryWaitMs, tryWaitMs_ * 2);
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
            waitLonger(nowMs);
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

LinkAsk LinkJudge::onLower(const LinkWindow& w, bool lossy, int64_t nowMs) {
    const bool filled = filling_;
    filling_ = false;
    if (lossy && filled) {
        // The copies were more than the link carries: they caused the loss, not the picture.
        cleanLowWindows_ = 0;
        waitLonger(nowMs);
        return {};
    }
    if (lossy) return stepDown(w.share, w.on, w.rate, nowMs);
    ++cleanLowWindows_;
    const bool due = (filled || cleanLowWindows_ >= 2) && nowMs >= tryFullAfterMs_;
    if (!due) return LinkAsk{std::nullopt, +1, 0};
    // What the link was seen to carry says whether the full picture fits; without it (a TCP
    // connection carries what it is given), a lower rendition set near the full rate does, when
    // it uses that rate.
    const bool usesItsRate = w.lowUsed <= 0 || w.lowUsed >= w.rate * 7 / 10;
    const bool fits = w.carried > 0
                          ? w.carried >= static_cast<int64_t>(static_cast<double>(w.fullRate) * kTryFullShare)
                          : w.lowNearFull && usesItsRate;
    if (fits) {
        tryingFull_ = true;
        cleanLowWindows_ = 0;
        return LinkAsk{Rendition::Full, 0, 0};
    }
    if (w.carried > 0 && w.fullRate > 0 && w.lowUsed > 0 && w.lowUsed < w.rate * 7 / 10) {
        // The smaller picture uses less than its rate, which says nothing of the link: fill it.
        filling_ = true;
        return LinkAsk{std::nullopt, +1, std::min(w.fullRate, w.carried * 2)};
    }
    return LinkAsk{std::nullopt, +1, 0};
}

LinkAsk LinkJudge::judge(const LinkWindow& w, int64_t nowMs) {
    // A stalled guest lost at least half of what it was sent, whatever it asked for.
    const double share = w.stalled ? std::max(w.share, kStalledShare) : w.share;
    // Noise is repaired, so it never stalls a guest: a stalled one is short of rate whatever its
    // link loses besides.
    const bool lossy = share > threshold() || w.stalled;
    // A step down that left the rate as it was (the lower rendition at its floor) says nothing; a
    // guest still stalled after it is congested still (noise is repaired: it does not stall).
    if (verifying_ && w.rate < rateBefore_ && !w.stalled) {
        verifying_ = false;
        // Congestion loses what the link cannot carry: at a lower rate the share lost falls, or,
        // where the link carries far less than either rate, the share that arrives grows.
        const double tolerance = std::max(kCutLossShare, shareBefore_ / 5);
        const bool fell = share < shareBefore_ - tolerance || 1 - share >= (1 - shareBefore_) * 1.3;
        // Loss that grew says nothing of noise: the step was not enough (the lower rate still
        // above what the link carries), and the next window is judged as any.
        const bool same = !fell && share <= shareBefore_ + tolerance;
        if (same) {
            // Lost as much at the lower rate: not the rate's doing. Repair answers it, at the rate
            // the guest had; only loss beyond this counts from now on.
            noise_ = std::min(kMostNoise, std::max({noise_, shareBefore_, share}));
            cleanLowWindows_ = 0;
            // After a move down it goes back to the full picture; after a cut the rate goes back up.
            if (movedDown_) return LinkAsk{Rendition::Full, 0, 0};
            return LinkAsk{std::nullopt, +1, 0};
        }
        // Congestion: it stays down; what it still loses is judged as any window is.
    }
    verifying_ = false;
    if (w.on == Rendition::Low) {
        LinkWindow counted = w;
        counted.share = share;
        return onLower(counted, lossy, nowMs);
    }
    filling_ = false;
    // A window's burst of loss (a radio's hiccup, a guest's start) moves nobody: loss in two
    // windows in a row does, or much loss at once, or any while the full picture is tried.
    lossyRun_ = lossy ? lossyRun_ + 1 : 0;
    if (lossy && (lossyRun_ >= 2 || tryingFull_ || w.share > 4 * threshold())) {
        lossyRun_ = 0;
        cleanFullWindows_ = 0;
        return stepDown(share, w.on, w.rate, nowMs);
    }
    if (lossy) {
        cleanFullWindows_ = 0;
        return {};
    }
    provenClean_ = true;
    tryingFull_ = false;
    // Only a full picture that lasts makes the next try come soon again: one that fails now and
    // then leaves the waits long, so the guest does not swing between the two.
    if (++cleanFullWindows_ >= kSettledFullWindows) tryWaitMs_ = kFirstTryWaitMs;
    // Loss that lessens lowers the bar again, slowly.
    if (share < noise_) noise_ = std::max(share, noise_ * 0.9);
    return {};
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
    if (carried > 0) rate = std::min(rate, static_cast<int64_t>(static_cast<double>(carried) * kLowStartOfCarried));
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
