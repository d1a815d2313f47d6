#include "streaming/guest/link_watch.h"

#include <algorithm>

#include "streaming/net/wrapping_count.h"

namespace qn::guest {

bool SpanJudgement::span(bool poor, bool good) {
    const bool wasSlow = slow_;
    if (poor) {
        if (++poorInARow_ >= 2) slow_ = true;
    } else {
        poorInARow_ = 0;
        if (good) slow_ = false;
    }
    return slow_ != wasSlow;
}

bool SlowLinkWatch::update(int64_t nowMs, uint32_t newestFrameId, int delivered, FragmentsSeen fragments) {
    if (!started_) {
        started_ = true;
        spanStartMs_ = nowMs;
        spanStartId_ = newestFrameId;
        spanStartDelivered_ = delivered;
        spanStartFragments_ = fragments;
        return false;
    }
    if (nowMs - spanStartMs_ < kSpanMs) return false;
    const auto sent = int64_t{net::wrappedDistance(newestFrameId, spanStartId_)};
    const int64_t arrived = delivered - spanStartDelivered_;
    const auto framesSeen = static_cast<int64_t>(fragments.frames - spanStartFragments_.frames);
    const auto framesLostWhole = static_cast<uint64_t>(std::max<int64_t>(0, sent - framesSeen));
    const uint64_t fragmentsSent = fragments.sent - spanStartFragments_.sent + framesLostWhole;
    const uint64_t fragmentsArrived = fragments.arrived - spanStartFragments_.arrived;
    spanStartMs_ = nowMs;
    spanStartId_ = newestFrameId;
    spanStartDelivered_ = delivered;
    spanStartFragments_ = fragments;
    if (sent < kLeastSent) return false;
    const bool mostFragmentsCame =
        fragmentsSent > 0 && static_cast<double>(fragmentsArrived) >= kLossyShare * static_cast<double>(fragmentsSent);
    return judgement_.span(2 * arrived < sent && !mostFragmentsCame, 5 * arrived >= 4 * sent);
}

bool SoundLinkWatch::arrived(int64_t nowMs, int frames, int rate) {
    const int64_t previousMs = lastMs_;
    lastMs_ = nowMs;
    if (!started_) {
        // The span starts with this packet: the sound after it fills the time from here.
        started_ = true;
        spanStartMs_ = nowMs;
        spanSoundMs_ = 0;
        return false;
    }
    if (nowMs - previousMs > kGapMs) {
        // The sound before the gap is judged on its own when there was enough of it to tell; the
        // gap is a span that brought nothing. This packet starts the next span.
        const bool wasSlow = judgement_.slow();
        if (previousMs - spanStartMs_ >= kLeastBeforeGapMs) judge(previousMs);
        judgement_.span(true, false);
        lossWithoutQueue_ = false;
        spanStartMs_ = nowMs;
        spanSoundMs_ = 0;
        return judgement_.slow() != wasSlow;
    }
    spanSoundMs_ += 1000.0 * frames / rate;
    if (nowMs - spanStartMs_ < kSpanMs) return false;
    const bool changed = judge(nowMs);
    spanStartMs_ = nowMs;
    spanSoundMs_ = 0;
    return changed;
}

bool SoundLinkWatch::judge(int64_t endMs) {
    const double share = spanSoundMs_ / static_cast<double>(endMs - spanStartMs_);
    const bool answered = lastAnswerMs_ && *lastAnswerMs_ >= spanStartMs_;
    const bool anyWithoutQueue = lastUnqueuedAnswerMs_ && *lastUnqueuedAnswerMs_ >= spanStartMs_;
    const bool lastWithoutQueue = answered && !lastAnswerQueued_;
    const bool withoutQueue = lastWithoutQueue || (lossWithoutQueue_ && (anyWithoutQueue || !answered));
    lossWithoutQueue_ = lastWithoutQueue && share < kLossShare;
    return judgement_.span(share < 0.5 || (share < 0.75 && !withoutQueue), share >= 0.8);
}

void SoundLinkWatch::subscribed(int64_t nowMs) {
    subscribedMs_.store(nowMs);
}

void SoundLinkWatch::answered(int64_t nowMs) {
    // An answer with no subscription waiting (a copy, or one to a subscription already answered)
    // measures nothing.
    const int64_t subscribedMs = subscribedMs_.exchange(kNone);
    if (subscribedMs == kNone || nowMs < subscribedMs) return;
    const int64_t roundTripMs = nowMs - subscribedMs;
    fastestRoundTripMs_ = std::min(roundTripMs, fastestRoundTripMs_.value_or(roundTripMs));
    lastAnswerMs_ = nowMs;
    lastAnswerQueued_ = roundTripMs > *fastestRoundTripMs_ + kQueuedMs;
    if (!lastAnswerQueued_) lastUnqueuedAnswerMs_ = nowMs;
}

}  // namespace qn::guest
