#include "streaming/host/media/link_rate.h"

#include <algorithm>

#include "streaming/host/stream_limits.h"
#include "streaming/net/wrapping_count.h"

namespace qn::host {

namespace {

constexpr double kStalledShare = 0.5;
// Loss beyond this is never taken for noise: a link that loses more at random is of no use at any
// rate, and a guest behind it is better off with the smaller picture.
constexpr double kMostNoise = 0.25;

}  // namespace

void FragmentLoss::countLost(uint32_t frameId, uint64_t lost) {
    if (lost == 0 || (fromFrame && net::wrappedBefore(frameId, *fromFrame))) return;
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

int64_t LinkWindow::pictureBudget() const {
    if (!measured) return carried;
    return std::max<int64_t>(0, carried - static_cast<int64_t>((1 - arrivedShare) * static_cast<double>(sound)));
}

double LinkJudge::threshold(bool besideSound) const {
    return noise_ + std::max(besideSound ? kCutLossShareBesideSound : kCutLossShare, noise_ / 2);
}

void LinkJudge::waitLonger(int64_t nowMs) {
    tryFullAfterMs_ = nowMs + tryWaitMs_;
    tryWaitMs_ = std::min(kLongestTryWaitMs, tryWaitMs_ * 2);
}

LinkAsk LinkJudge::stepDown(const LinkWindow& w, double share, int64_t nowMs) {
    const Rendition on = w.on;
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
        fillStep_ = kFillStep;
    }
    // Whether the loss falls with the rate tells congestion from noise: the next window says.
    verifying_ = lossCanBeNoise_;
    verifyWaits_ = 0;
    movedDown_ = on == Rendition::Full;
    shareBefore_ = share;
    rateBefore_ = w.sent > 0 ? w.sent : w.rate;
    budgetBefore_ = w.measured ? w.pictureBudget() : 0;
    return ask;
}

LinkAsk LinkJudge::onLower(const LinkWindow& w, bool lossy, LinkReason reason, int64_t nowMs) {
    const bool filled = filling_;
    const bool raisedPast = raisedPast_;
    filling_ = raisedPast_ = false;
    // A full link drops the tail of what comes at once, the copies behind each picture first: what
    // was lost of them counts as much.
    const double filledLoss = w.measured ? std::max(w.share, 1 - w.allArrivedShare) : w.share;
    // What a link loses at any rate comes and goes from window to window by chance.
    const double filledBar = lowCleanShare_ + std::max(kFilledCleanShare, noise_ / 2);
    if (filled && (lossy || filledLoss > filledBar)) {
        // The copies were more than the link carries: they caused the loss, not the picture. (Any
        // loss beyond what the smaller picture lost without them tells as much: the sound beside
        // them lost as well.)
        cleanLowWindows_ = 0;
        fillStep_ = kFillStep;
        waitLonger(nowMs);
        return {};
    }
    if (lossy) {
        // A rate raised past its ceiling to see, and lost: the next look waits longer.
        if (raisedPast) waitLonger(nowMs);
        LinkAsk ask = stepDown(w, w.share, nowMs);
        ask.reason = reason;
        return ask;
    }
    ++cleanLowWindows_;
    if (!filled) lowCleanShare_ = w.share;
    LinkAsk ask{std::nullopt, +1, 0};
    // Filled up past what it carried before and nothing lost: it carries that much.
    if (filled && w.measured) ask.carries = w.carried;
    const bool due = (filled || cleanLowWindows_ >= 2) && nowMs >= tryFullAfterMs_;
    if (!due) return ask;
    // Only a rate the link was seen to carry moves the guest up: what arrived, as the guest says;
    // without that (a TCP connection carries what it is given, an older guest says nothing), a
    // lower rendition set near the full rate and using that rate.
    const bool usesItsRate = w.lowUsed <= 0 || w.lowUsed >= w.rate * 7 / 10;
    // A window that lost no more than the link loses at any rate carried what it was sent: what it
    // lost is noise, which repair answers on the full picture as well.
    const int64_t carried = w.measured && 1 - w.allArrivedShare <= filledBar ? std::max(w.carried, w.sent) : w.carried;
    const bool fits = w.measured ? carried >= static_cast<int64_t>(static_cast<double>(w.fullRate) * kTryFullShare)
                                 : w.lowNearFull && usesItsRate;
    if (fits) {
        tryingFull_ = true;
        cleanLowWindows_ = 0;
        fillStep_ = kFillStep;
        return LinkAsk{Rendition::Full, 0, 0, 0, LinkReason::Carries};
    }
    if (w.measured && carried > 0 && w.fullRate > 0 &&
        (filled || w.lowAtCeiling || (w.lowUsed > 0 && w.lowUsed < w.rate * 7 / 10))) {
        // Raising the smaller picture's rate says nothing of the link (it uses less, or stands
        // at what lost before): fill the link a step past what it carried, to see. Each fill
        // that shows more than the last goes further: the link has cleared.
        if (filled) fillStep_ = std::min(kLongestFillStep, 1 + (fillStep_ - 1) * 2);
        filling_ = true;
        ask.padTo = std::min(w.fullRate, static_cast<int64_t>(static_cast<double>(carried) * fillStep_));
    } else if (!w.measured && w.lowAtCeiling) {
        // Nothing but the rate itself shows what this link carries: raise it past the ceiling.
        raisedPast_ = true;
        ask.lowStep = +2;
    }
    return ask;
}

LinkAsk LinkJudge::verify(const LinkWindow& w, double share, bool& stillVerifying) {
    stillVerifying = false;
    // A guest still stalled after a step down is congested still (noise is repaired: it does not
    // stall). One that still takes its picture over TCP too loads its link with it twice: what it
    // loses meanwhile says nothing of noise.
    if (!verifying_ || w.stalled || w.alsoTcp) return {};
    // What was really sent tells the rate where it is known: an encoder comes down to a lower
    // rate within a window or two. A rate still far above what the link was seen to carry of the
    // picture loses for that whatever else it loses (beside the sound a step takes off little of
    // what the link is offered): a later window, at a lower rate, says.
    const int64_t rate = w.sent > 0 ? w.sent : w.rate;
    const bool aboveBudget = budgetBefore_ > 0 && rate > budgetBefore_ * 6 / 5;
    if ((rate >= rateBefore_ * kCameDownShare || aboveBudget) && ++verifyWaits_ <= kMostVerifyWaits) {
        stillVerifying = true;
        return {};
    }
    // A step that left the rate as it was (the lower rendition at its floor) says nothing.
    if (rate >= rateBefore_ || aboveBudget) return {};
    // Congestion loses what the link cannot carry: at a lower rate the share lost falls, or, where
    // the link carries far less than either rate, the share that arrives grows.
    const double tolerance = std::max(kCutLossShare, shareBefore_ / 5);
    const bool fell = share < shareBefore_ - tolerance || 1 - share >= (1 - shareBefore_) * 1.3;
    // Loss that grew says nothing of noise: the step was not enough (the lower rate still above
    // what the link carries, or something else on it, as a picture connection still draining),
    // and the window is judged as any.
    if (fell || share > shareBefore_ + tolerance / 2) return {};
    // Lost as much at the lower rate: not the rate's doing. Repair answers it, at the rate the
    // guest had; only loss beyond this counts from now on.
    noise_ = std::min(kMostNoise, std::max({noise_, shareBefore_, share}));
    cleanLowWindows_ = 0;
    // After a move down it goes back to the full picture; after a cut the rate goes back up.
    if (movedDown_) return LinkAsk{Rendition::Full, 0, 0, 0, LinkReason::Noise};
    return LinkAsk{std::nullopt, +1, 0, 0, LinkReason::Noise};
}

LinkAsk LinkJudge::judge(const LinkWindow& w, int64_t nowMs) {
    // What it lost: what did not arrive of what it was sent, as the guest says (one whose link is
    // full asks for little of what it loses, and one that asks counts what is late as lost), else
    // what it asked for again.
    const double lost = w.measured ? 1 - w.arrivedShare : w.share;
    const double bar = threshold(w.sound > 0);
    // A stalled guest lost at least half of what it was sent, whatever it asked for.
    const double share = w.stalled ? std::max(lost, kStalledShare) : lost;
    const LinkReason reason = w.stalled ? LinkReason::Stalled : w.measured ? LinkReason::Congested : LinkReason::Lost;
    // Noise is repaired, so it never stalls a guest: a stalled one is short of rate whatever its
    // link loses besides.
    const bool lossy = share > bar || w.stalled;
    bool stillVerifying = false;
    const LinkAsk noise = verify(w, share, stillVerifying);
    verifying_ = stillVerifying;
    if (noise.reason == LinkReason::Noise) return noise;
    if (w.on == Rendition::Low) {
        LinkWindow counted = w;
        counted.share = share;
        return onLower(counted, lossy, reason, nowMs);
    }
    filling_ = false;
    // A window's burst of loss (a radio's hiccup, a guest's start) moves nobody: loss in two
    // windows in a row does, or much loss at once, or any while the full picture is tried, or a
    // guest that says it put no picture together for a second.
    lossyRun_ = lossy ? lossyRun_ + 1 : 0;
    if (lossy && (lossyRun_ >= 2 || tryingFull_ || lost > 4 * bar || (w.stalled && w.measured))) {
        lossyRun_ = 0;
        cleanFullWindows_ = 0;
        LinkAsk ask = stepDown(w, share, nowMs);
        ask.reason = reason;
        return ask;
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
        if (net::wrappedBefore(frameId, from)) break;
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

int32_t lowCeilingBelow(double bitsPerSecond) {
    return std::max(kLowestLowBitrate, static_cast<int32_t>(bitsPerSecond * kLowCeilingShare));
}

void LowRate::start(int32_t fullBitrate, int64_t carried) {
    const double full = fullBitrate;
    int64_t rate = static_cast<int64_t>(
        carried > 0 ? std::min(full * kLowMostShare, static_cast<double>(carried) * kLowStartOfCarried)
                    : full * kLowStartShare);
    // Beside another slow guest's it is the lower of the two.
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
    const bool past = direction > 1;
    if (atCeiling() && !past) return;
    if (lastCutMs >= 0 && nowMs - lastCutMs < 2 * kLinkWindowMs) return;
    if (lastRaiseMs >= 0 && nowMs - lastRaiseMs < kLinkWindowMs) return;
    bitrate = std::min(fullBitrate, std::max(bitrate + 1, static_cast<int32_t>(bitrate * kLowRaise)));
    if (ceiling > 0 && !past) bitrate = std::min(bitrate, ceiling);
    lastRaiseMs = nowMs;
}

bool LowRate::nearFull(int32_t fullBitrate) const {
    return bitrate > 0 && bitrate >= fullBitrate * kTryFullShare;
}

}  // namespace qn::host
