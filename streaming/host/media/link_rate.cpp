#include "streaming/host/media/link_rate.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "streaming/host/stream_limits.h"
#include "streaming/net/wrapping_count.h"

namespace qn::host {

namespace {

constexpr double kStalledShare = 0.5;
// What a clean link loses now and then all the same (a busy machine late with a picture): the
// least a window's chance is judged by.
constexpr double kLeastChanceShare = 0.01;

// How far a window of `fragments` may lose beyond a mean of `mean` (at least `least`) by chance.
double chance(double mean, uint64_t fragments, double least = kLeastChanceShare) {
    if (fragments == 0) return 0;
    const double p = std::max(mean, least);
    return kChanceDeviations * std::sqrt(p * (1 - p) / static_cast<double>(fragments));
}

// What two windows lost together, each as far as its fragments go (a window of few loses more or
// less by chance).
double meanLoss(double a, uint64_t aFragments, double b, uint64_t bFragments) {
    if (aFragments + bFragments == 0) return (a + b) / 2;
    return (a * static_cast<double>(aFragments) + b * static_cast<double>(bFragments)) /
           static_cast<double>(aFragments + bFragments);
}

// How far two windows of a link that loses at random (`a` of `aFragments`, `b` of `bFragments`)
// may differ by chance.
double strayBetween(double a, uint64_t aFragments, double b, uint64_t bFragments) {
    if (aFragments == 0 || bFragments == 0) return 0;
    const double p = meanLoss(a, aFragments, b, bFragments);
    return kChanceDeviations *
           std::sqrt(p * (1 - p) * (1 / static_cast<double>(aFragments) + 1 / static_cast<double>(bFragments)));
}

// Whether a window of `fragments` that lost `share` lost more than any noise, beyond what chance
// lets a window of its size lose: a window of few fragments (a low rate's short window) loses a
// third now and then on a link that loses a tenth.
bool beyondAnyNoise(double share, uint64_t fragments) {
    return share > kMostNoise + chance(kMostNoise, fragments, 0);
}

// Whether a window of `fragments` lost no more than a clean link's window of its size loses by
// chance: whatever loss came before it did not stay, and there is no noise to learn from it.
bool lostNoMoreThanAClean(double share, uint64_t fragments) {
    return share <= chance(0, fragments);
}

// Whether a window's link queued beside its sound: on the smaller picture, what it is offered is
// more than it carries, and the sound loses first.
bool queuesBesideSound(const LinkWindow& w) {
    return w.on == Rendition::Low && w.sound > 0 && w.queuedMs > kQueuedMs;
}

}  // namespace

void FragmentLoss::countLost(uint32_t frameId, uint64_t lost) {
    if (lost == 0 || (fromFrame && net::wrappedBefore(frameId, *fromFrame))) return;
    if (stillSending && stillSending(frameId)) return;
    asked += lost;
    if (std::find(keyframes.begin(), keyframes.end(), frameId) != keyframes.end()) keyAsked += lost;
}

void FragmentLoss::sentFrame(uint32_t frameId, size_t fragments, bool keyframe) {
    sent += fragments;
    ++frames;
    if (!keyframe) return;
    keySent += fragments;
    keyframes.push_back(frameId);
    if (keyframes.size() > 16) keyframes.pop_front();
}

void FragmentLoss::restart(std::optional<uint32_t> from) {
    sent = 0;
    frames = 0;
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

void PooledLoss::add(const LinkWindow& w, double lost) {
    if (w.rate != rate) {
        windows.clear();
        rate = w.rate;
    }
    windows.push_back({lost, w.fragments, w.cleanLost, w.cleanFragments});
    if (windows.size() > kPooledWindows) windows.pop_front();
}

uint64_t PooledLoss::fragments() const {
    uint64_t all = 0;
    for (const Window& w : windows) all += w.fragments;
    return all;
}

double PooledLoss::share() const {
    double lost = 0;
    for (const Window& w : windows) lost += w.lost * static_cast<double>(w.fragments);
    const uint64_t all = fragments();
    return all > 0 ? lost / static_cast<double>(all) : 0;
}

bool PooledLoss::hostsOwn() const {
    double cleanLost = 0;
    uint64_t cleanFragments = 0;
    for (const Window& w : windows) {
        cleanLost += w.cleanLost * static_cast<double>(w.cleanFragments);
        cleanFragments += w.cleanFragments;
    }
    if (cleanFragments == 0) return false;
    const double clean = cleanLost / static_cast<double>(cleanFragments);
    const double own = share();
    return own <= clean + strayBetween(own, fragments(), clean, cleanFragments);
}

int64_t LinkWindow::pictureBudget() const {
    if (!measured) return carried;
    const double soundLost = (1 - arrivedShare) * static_cast<double>(sound) / std::max(wire, 1.0);
    return std::max<int64_t>(0, carried - static_cast<int64_t>(soundLost));
}

int64_t LinkWindow::pictureBudgetPastQueue() const {
    const int64_t budget = pictureBudget();
    if (!measured || queuedMs <= 0 || spanMs <= 0) return budget;
    const double perBit = std::max(wire, 1.0);
    const double offered = static_cast<double>(budget) * perBit + static_cast<double>(sound);
    const double carriedThen = offered * static_cast<double>(spanMs) / static_cast<double>(spanMs + queuedMs);
    return std::max<int64_t>(0, static_cast<int64_t>((carriedThen - static_cast<double>(sound)) / perBit));
}

double LinkJudge::lossBar(const LinkWindow& w) const {
    const double noise = learnt_.noise;
    const double base = w.sound > 0 ? kCutLossShareBesideSound : kCutLossShare;
    return noise + std::max({base, noise / 2, chance(noise, w.fragments)});
}

void LinkJudge::learnNoise(double share) {
    learnt_.noise = std::clamp(learnt_.noise + kNoiseLearning * (share - learnt_.noise), 0.0, learnt_.mostNoise);
}

void LinkJudge::noteShortOfFull(const LinkWindow& w, double lost) {
    if (w.measured && beyondAnyNoise(lost, w.fragments)) fellShortOfFull(w.carried);
}

void LinkJudge::fellShortOfFull(int64_t carried) {
    learnt_.carriedShortOfFull = std::max(learnt_.carriedShortOfFull, carried);
}

void LinkJudge::waitLonger(int64_t nowMs) {
    learnt_.tryFullAfterMs = nowMs + learnt_.tryWaitMs;
    learnt_.tryWaitMs = std::min(kLongestTryWaitMs, learnt_.tryWaitMs * 2);
}

LinkJudge LinkJudge::learnt() const {
    LinkJudge judge(lossCanBeNoise_);
    judge.learnt_ = learnt_;
    return judge;
}

void LinkJudge::tryFullNow() {
    next_ = FullTry{learnt_.noise, 0};
}

void LinkJudge::takeOver(const LinkJudge& other, const std::optional<LinkWindow>& own) {
    const LinkLearnt& theirs = other.learnt_;
    const double ownLost = own && own->measured ? 1 - own->arrivedShare : -1;
    if (ownLost >= 0 && ownLost <= kMostNoise) return;
    learnt_.slowSeen = learnt_.slowSeen || theirs.slowSeen;
    learnt_.carriedShortOfFull = std::max(learnt_.carriedShortOfFull, theirs.carriedShortOfFull);
    if (theirs.slowSeen && ownLost >= 0) learnt_.carriedShortOfFull = std::max(learnt_.carriedShortOfFull, own->carried);
    learnt_.tryFullAfterMs = std::max(learnt_.tryFullAfterMs, theirs.tryFullAfterMs);
    learnt_.tryWaitMs = std::max(learnt_.tryWaitMs, theirs.tryWaitMs);
}

LinkAsk LinkJudge::stepDown(const LinkWindow& w, double share) {
    const Rendition on = w.on;
    LinkAsk ask;
    if (on == Rendition::Full) {
        ask.move = Rendition::Low;
    } else {
        ask.lowStep = -1;
        ask.cutToBudget = w.measured;
        runs_.cleanLow = 0;
        runs_.fillStep = kFillStep;
    }
    runs_.filledTo = 0;
    runs_.pooled.clear();
    // Whether the loss falls with the rate tells congestion from noise: the next window says. A
    // guest that said nothing at all says nothing of either. Nor does a step its link's queue asked
    // for: noise is never queued, and a link that queued loses as little after the step as before
    // it (nothing, often), which would pass for noise and undo the step. Such a link carries less
    // than the full picture: it is not tried on it again until it is seen to carry it.
    const bool queued = queuesBesideSound(w);
    if (queued) learnt_.slowSeen = true;
    next_ = std::monostate{};
    if (lossCanBeNoise_ && !w.silent && !queued) {
        next_ = StepCheck{.movedDown = on == Rendition::Full,
                          .share = share,
                          .fragments = w.fragments,
                          .rate = w.sent > 0 ? w.sent : w.rate,
                          .setRate = w.rate,
                          .budget = w.measured ? w.pictureBudget() : 0};
    }
    return ask;
}

LinkAsk LinkJudge::triedFull(const LinkWindow& w, double share, const FullTry& tried, LinkReason reason,
                             int64_t nowMs) {
    // The window on the smaller picture before it held few fragments and lost more or less than
    // the link's mean by chance: a difference within what chance lets the two differ is none.
    const double tolerance = std::max(
        {kCutLossShare, tried.lowShare / 5, strayBetween(tried.lowShare, tried.lowFragments, share, w.fragments)});
    if (lossCanBeNoise_ && w.measured && !w.stalled && share <= kMostNoise && share <= tried.lowShare + tolerance) {
        // It lost no more at the full rate than at the smaller picture's: not the rate's doing.
        // Repair answers it, and it keeps the full picture.
        learnt_.mostNoise = std::max(
            learnt_.mostNoise, std::min(kMostNoise, meanLoss(tried.lowShare, tried.lowFragments, share, w.fragments)));
        learnt_.noise = std::max(learnt_.noise, learnt_.mostNoise);
        return {};
    }
    // The full picture still does not fit: back to the lower one, a step below where it was, and
    // the next try waits longer.
    learnt_.slowSeen = true;
    noteShortOfFull(w, share);
    waitLonger(nowMs);
    LinkAsk ask{Rendition::Low, -1, 0};
    ask.cutToBudget = w.measured;
    ask.reason = reason;
    return ask;
}

LinkAsk LinkJudge::tryFull(const LinkWindow& w, LinkReason reason) {
    // The try says what a step still being checked would: whether what it loses follows the rate.
    next_ = FullTry{w.share, w.fragments};
    runs_.cleanLow = 0;
    runs_.fillStep = kFillStep;
    runs_.filledTo = 0;
    runs_.pooled.clear();
    LinkAsk ask;
    ask.move = Rendition::Full;
    ask.reason = reason;
    return ask;
}

LinkAsk LinkJudge::lowestChecked(const LinkWindow& w, const LowestCheck& check, int64_t nowMs) {
    // A link too slow for the lowest rate loses at least half of twice that rate (beside the sound,
    // less, but its queue grows); one that loses at random loses as much as before, give or take
    // what chance lets a window of its size stray.
    const double lost = w.measured ? std::max(w.share, 1 - w.allArrivedShare) : w.share;
    const double tolerance = std::max({kCutLossShare, check.share / 5, chance(check.share, w.fragments, 0)});
    // Windows at these rates hold few fragments, and stray by chance as far as a link that loses a
    // quarter from one that loses half: what the two lost together, beyond the most noise, is none
    // (a link its own sound overfills loses about as much at either rate, and most at the full one).
    const double mean = meanLoss(check.share, check.fragments, lost, w.fragments);
    if (w.measured && !w.stalled && w.queuedMs <= kQueuedMs && !beyondAnyNoise(lost, w.fragments) &&
        lost <= check.share + tolerance && mean <= kMostNoise) {
        // A fill that lost no more than a clean window of its size loses by chance kept no loss to
        // learn: the loss at the lowest rate went, or came by chance.
        if (!lostNoMoreThanAClean(lost, w.fragments)) {
            learnt_.mostNoise = std::max(learnt_.mostNoise, mean);
            learnt_.noise = std::max(learnt_.noise, learnt_.mostNoise);
        }
        // Loss that does not grow between the lowest rates is what the picture loses there, but a
        // link that something else fills (its own sound, when the sound alone is more than it
        // carries) loses so too, and the full picture lost nearly all of it: that link is tried
        // again only once it carries a fill's step more than it did then (what a short window
        // carries strays: a link of 1 Mbit/s beside its sound carried 288 kbit/s of the full
        // picture, and 289 of twice the lowest rate). The picture meanwhile goes on at what it gets
        // beside the sound, its loss there taken as its own.
        if (static_cast<double>(w.carried) <= static_cast<double>(learnt_.carriedShortOfFull) * kFillStep) {
            waitLonger(nowMs);
            return {};
        }
        return tryFull(w, LinkReason::AtLowest);
    }
    learnt_.slowSeen = true;
    waitLonger(nowMs);
    return {};
}

LinkAsk LinkJudge::fillOverfilled(int64_t nowMs) {
    // The copies were more than the link carries: they caused the loss (or its queue held them),
    // not the picture. (Any loss beyond what the smaller picture lost without them tells as much:
    // the sound beside them lost as well.)
    learnt_.slowSeen = true;
    runs_.cleanLow = 0;
    // A later fill of a look found where the link stops, a step past what the fills before showed
    // it carries: the next look resumes at what they showed. Its first fill overfilled: the link no
    // longer carries what the last look showed, and the next starts from the smaller picture's.
    if (runs_.fillStep <= kFillStep) runs_.filledTo = 0;
    runs_.fillStep = kFillStep;
    waitLonger(nowMs);
    return {};
}

LinkAsk LinkJudge::lossyOnLower(const LinkWindow& w, LinkReason reason, bool raisedPast, int64_t nowMs) {
    runs_.filledTo = 0;
    // A rate raised past its ceiling to see, and lost: the next look waits longer.
    if (raisedPast) waitLonger(nowMs);
    // Far more lost than any noise: its link carries less than it is sent, whatever the window
    // that moved it down showed (one that began before its link fell lost less than that).
    if (beyondAnyNoise(w.share, w.fragments)) {
        learnt_.slowSeen = true;
        noteShortOfFull(w, w.share);
    }
    // At the smaller picture's lowest rate a cut lowers nothing, so what it loses there is never
    // seen to fall with the rate, and a guest whose link loses at random would be held there for
    // good. Its link is filled up to twice that rate instead, to see whether the loss grows.
    // (Not while its queue holds more than a moment: the link is overfilled already, and a
    // fill would show nothing but cost the sound beside it.)
    if (lossCanBeNoise_ && w.measured && w.rate <= kLowestLowBitrate && !w.stalled && w.queuedMs <= kQueuedMs &&
        !beyondAnyNoise(w.share, w.fragments) && nowMs >= learnt_.tryFullAfterMs) {
        next_ = LowestCheck{w.share, w.fragments};
        runs_.cleanLow = 0;
        LinkAsk ask;
        ask.padTo = 2 * w.rate;
        return ask;
    }
    LinkAsk ask = stepDown(w, w.share);
    ask.reason = reason;
    return ask;
}

LinkAsk LinkJudge::cleanOnLower(const LinkWindow& w, bool filled, double filledLoss, double cleanBar,
                                bool hostsOwnLoss, int64_t nowMs) {
    ++runs_.cleanLow;
    if (!filled) learnt_.lowCleanShare = w.share;
    LinkAsk ask{std::nullopt, +1, 0};
    // Filled up past what it carried before and nothing lost: it carries that much beside its
    // sound, less what its queue took in.
    if (filled && w.measured) {
        ask.carries = w.pictureBudgetPastQueue();
        runs_.filledTo = std::max(runs_.filledTo, ask.carries);
    }
    // On a link that loses at random, the fill's window and the clean one before it lose more or
    // less than its mean by chance: half the fills of a link that carries them would lose more.
    const double fillSlack = std::max(kFilledCleanShare / 2, chance(learnt_.noise, w.fragments, 0));
    if (filled && runs_.fillStep <= kFillStep && !hostsOwnLoss && filledLoss > learnt_.lowCleanShare + fillSlack) {
        // It carried most of a first step past what it carried, but not all (more than a
        // measure's slack lost): that is as far as it goes now. The next look waits. (Once a look
        // showed more, the link has cleared, and each next one goes further.)
        runs_.fillStep = kFillStep;
        waitLonger(nowMs);
        return ask;
    }
    const bool due = (filled || runs_.cleanLow >= 2) && nowMs >= learnt_.tryFullAfterMs;
    if (!due) return ask;
    // Only a rate the link was seen to carry moves the guest up: what arrived, as the guest says;
    // without that (a TCP connection carries what it is given, an older guest says nothing), a
    // lower rendition set near the full rate and using that rate.
    const bool usesItsRate = w.lowUsed <= 0 || w.lowUsed >= w.rate * 7 / 10;
    // A window that lost no more than the link loses at any rate carried what it was sent: what it
    // lost is noise, which repair answers on the full picture as well.
    const int64_t carried = w.measured && 1 - w.allArrivedShare <= cleanBar ? std::max(w.carried, w.sent) : w.carried;
    const bool fits = w.measured ? carried >= static_cast<int64_t>(static_cast<double>(w.fullRate) * kTryFullShare)
                                 : w.lowNearFull && usesItsRate;
    if (fits) return tryFull(w, LinkReason::Carries);
    if (w.measured && carried > 0 && w.fullRate > 0) {
        // Fill the link a step past what it carried, to see, beside the raise. The smaller
        // picture's rate alone says too little of this guest's link: it may use less, stand at
        // what lost before, or be held down by another guest's link, which cuts it as soon as it
        // rises. Each fill that shows more than the last goes further: the link has cleared. A look
        // starts where the last one's fills showed the link carries, if that is further: from the
        // smaller picture's rate, a step a window, one took eight windows to find that a link which
        // had cleared carries the full picture.
        if (filled) runs_.fillStep = std::min(kLongestFillStep, 1 + (runs_.fillStep - 1) * kFillStepGrowth);
        next_ = FillCheck{};
        const int64_t stepped = static_cast<int64_t>(static_cast<double>(carried) * runs_.fillStep);
        ask.padTo = std::min(w.fullRate, filled ? stepped : std::max(stepped, runs_.filledTo));
    } else if (!w.measured && w.lowAtCeiling && usesItsRate && !w.twice) {
        // Nothing but the rate itself shows what this link carries: raise it past the ceiling. Only
        // a picture that uses its rate shows that: one that uses a fraction of it keeps up at any
        // rate, and would be raised window after window up to the full rate, which overfills the
        // link the moment the picture grows busier. Nor while its guest starts its UDP picture
        // beside it: a connection keeps up for seconds on what the system's buffer takes in, and
        // raised window after window meanwhile, the smaller picture overfills the link the UDP
        // picture then takes.
        next_ = RaiseCheck{};
        ask.lowStep = +2;
    }
    return ask;
}

std::optional<LinkAsk> LinkJudge::stayedBesideSound(const LinkWindow& w) {
    const PooledLoss& pooled = runs_.pooled;
    // At the lowest rate no cut lowers anything: what it loses there is its lowest check's.
    if (w.sound <= 0 || !w.measured || w.rate <= kLowestLowBitrate || pooled.rate != w.rate ||
        pooled.windows.size() < 2) {
        return std::nullopt;
    }
    const double noise = learnt_.noise, share = pooled.share();
    const uint64_t fragments = pooled.fragments();
    if (share <= noise + std::max(noise / 2, chance(noise, fragments)) || pooled.hostsOwn()) return std::nullopt;
    const int windows = static_cast<int>(pooled.windows.size());
    LinkWindow all = w;
    all.share = share;
    all.fragments = fragments;
    LinkAsk ask = stepDown(all, share);
    if (auto* step = std::get_if<StepCheck>(&next_)) step->pooled = true;
    ask.reason = LinkReason::Stayed;
    ask.stayedShare = share;
    ask.stayedWindows = windows;
    return ask;
}

LinkAsk LinkJudge::onLower(const LinkWindow& w, bool lossy, LinkReason reason, const NextWindow& tested,
                           int64_t nowMs) {
    // Nothing came back at all: that says nothing of what the link carries of the smaller picture.
    if (w.silent) return {};
    if (const auto* check = std::get_if<LowestCheck>(&tested)) return lowestChecked(w, *check, nowMs);
    // A guest whose own link was never seen to carry less than the full picture (it was cut for a
    // moment, its TCP connection took it down, or what it loses may be noise) is tried on the full
    // picture at once, lossy or not: a window there says which.
    if (w.measured && triesFullNext() && !w.stalled && !beyondAnyNoise(w.share, w.fragments)) {
        return tryFull(w, LinkReason::Unproven);
    }
    const double noise = learnt_.noise, lowCleanShare = learnt_.lowCleanShare;
    // A full link drops the tail of what comes at once, the copies behind each picture first: what
    // was lost of them counts as much.
    const double filledLoss = w.measured ? std::max(w.share, 1 - w.allArrivedShare) : w.share;
    // What a link loses at any rate comes and goes from window to window by chance; a link that
    // loses nothing at any rate lost what the copies were too many for.
    const double cleanBar =
        lowCleanShare + std::max({kFilledCleanShare, noise / 2, chance(std::max(noise, lowCleanShare), w.fragments, 0)});
    // The copies overfilled the link where its queue held them (a queue that overflows holds its
    // most first), or where the window lost more than chance lets a window of its size lose on a
    // clean link (one fragment of a few dozen is lost now and then, or a picture's copies are
    // still on their way as the window closes) and more than the guests on clean links lost over
    // the same time, give or take what chance lets two windows differ: what they all lose is the
    // host's own.
    const bool hostsOwnLoss =
        w.cleanFragments > 0 &&
        filledLoss <= w.cleanLost + strayBetween(filledLoss, w.fragments, w.cleanLost, w.cleanFragments);
    const bool filled = std::holds_alternative<FillCheck>(tested);
    if (filled) {
        const uint64_t bursts = w.pictures > 0 ? std::min(w.fragments, w.pictures) : w.fragments;
        const double byChance =
            lowCleanShare + std::max({kFilledCleanShare, noise / 2, chance(std::max(noise, lowCleanShare), bursts)});
        const bool overfilled =
            w.stalled || w.queuedMs > kQueuedMs || ((lossy || filledLoss > byChance) && !hostsOwnLoss);
        if (overfilled) return fillOverfilled(nowMs);
        lossy = false;
    }
    if (lossy) return lossyOnLower(w, reason, std::holds_alternative<RaiseCheck>(tested), nowMs);
    if (!filled) {
        if (auto stayed = stayedBesideSound(w)) return *stayed;
    }
    return cleanOnLower(w, filled, filledLoss, cleanBar, hostsOwnLoss, nowMs);
}

LinkAsk LinkJudge::checkStep(const LinkWindow& w, double share, StepCheck& step, bool& stillChecking,
                             bool& pooledIt) {
    stillChecking = false;
    pooledIt = false;
    // A guest still stalled after a step down is congested still (noise is repaired: it does not
    // stall). One whose link carries its picture twice (over TCP too) loses for that: what it
    // loses meanwhile says nothing of noise.
    if (w.stalled || w.twice) return {};
    // A cut that left the rate where it was set (the lower rendition at its floor, or cut once
    // already within the window) says nothing either, however what is sent strays about that rate:
    // taken for a lower rate, loss that stayed would be noise, and the cut's undoing would lift the
    // ceiling its guest's link was given when it moved down.
    if (!step.movedDown && w.rate >= step.setRate) return {};
    // What was really sent tells the rate where it is known: an encoder comes down to a lower
    // rate within a window or two. A rate still far above what the link was seen to carry of the
    // picture loses for that whatever else it loses (beside the sound a step takes off little of
    // what the link is offered): a later window, at a lower rate, says.
    const int64_t rate = w.sent > 0 ? w.sent : w.rate;
    const bool aboveBudget = step.budget > 0 && rate > step.budget * 6 / 5;
    // Only a window at the rate the step set shows what the link loses there: one that began
    // before the switch (or that a cut of the smaller picture for another guest caught midway)
    // carries much of the rate before, and a link that loses at random loses less or more of it
    // by chance, which would pass for loss that fell with the rate.
    const double landedShare = step.movedDown ? kLandedShare : kCutLandedShare + share;
    const bool landed = rate < step.rate * kCameDownShare && rate <= w.rate * landedShare;
    if ((!landed || aboveBudget) && ++step.waits <= kMostVerifyWaits) {
        stillChecking = true;
        return {};
    }
    // A step that left the rate as it was (the lower rendition at its floor) says nothing. One
    // that never came near the rate it set (an encoder that goes no lower) is judged by a window
    // that came down at least.
    if (rate >= step.rate || aboveBudget) return {};
    // A step for loss that stayed over pooled windows is judged by as many after it: a window of
    // few fragments says too little of so small a share (a link that loses 2 % at random loses no
    // more than a clean one may by chance in half its windows, and would never learn its noise).
    uint64_t fragments = w.fragments;
    if (step.pooled && w.measured) {
        runs_.pooled.add(w, share);
        pooledIt = true;
        constexpr int kMostWindows = kMostVerifyWaits + static_cast<int>(kPooledWindows);
        if (runs_.pooled.fragments() < step.fragments && ++step.waits <= kMostWindows) {
            stillChecking = true;
            return {};
        }
        share = runs_.pooled.share();
        fragments = runs_.pooled.fragments();
    }
    // Congestion loses what the link cannot carry: at a lower rate the share lost falls (by much,
    // or by half of a small share), or, where the link carries far less than either rate, the
    // share that arrives grows.
    const double tolerance = std::max(kCutLossShare, step.share / 5);
    // Two windows of a link that loses at random lose more or less by chance, the more so the fewer
    // fragments they hold (the smaller picture's window holds few): a difference within that is
    // none, neither a fall nor a growth.
    const double stray = strayBetween(step.share, step.fragments, share, fragments);
    const bool fell = step.share - share > stray &&
                      (share < step.share - tolerance || share < step.share * kFellShare ||
                       1 - share >= (1 - step.share) * 1.3);
    // Loss beyond any noise is a link offered more than it carries, whether or not the step showed
    // it falling: two windows of few fragments stray so far by chance that a real fall hides in
    // them, and taken for noise it would undo the cut and excuse the link's overfill for good.
    const double mean = meanLoss(step.share, step.fragments, share, fragments);
    const bool beyondNoise = beyondAnyNoise(mean, step.fragments + fragments);
    if (fell || beyondNoise) learnt_.slowSeen = true;
    // Loss that grew says nothing of noise: the step was not enough (the lower rate still above
    // what the link carries, or something else on it, as a picture connection still draining),
    // and the window is judged as any; so is loss that fell, but not by much.
    if (fell || beyondNoise || share > step.share + std::max(tolerance / 2, stray) ||
        (share < step.share * kSameShare && step.share - share > stray)) {
        return {};
    }
    // Nor does a window at the lower rate that lost no more than a clean link's window of its size
    // loses by chance: no loss stayed to be learnt. What the window before lost went with the rate,
    // or came by chance; taken for noise, half of it would be learnt, the step undone, and windows
    // that lose as much where the link is overfilled beside its sound would pass for that noise.
    if (lostNoMoreThanAClean(share, fragments)) return {};
    // Lost as much at the lower rate: not the rate's doing. Repair answers it, at the rate the
    // guest had; only loss beyond this counts from now on. What it loses is the mean of what the
    // two windows lost, not the lesser (a window loses more or less by chance), each weighed by
    // its fragments.
    learnt_.mostNoise = std::max(learnt_.mostNoise, std::min(kMostNoise, mean));
    learnt_.noise = std::max(learnt_.noise, learnt_.mostNoise);
    runs_.cleanLow = 0;
    // After a move down it goes back to the full picture; after a cut the rate goes back up, and
    // the ceiling the cut set goes.
    if (step.movedDown) return LinkAsk{Rendition::Full, 0, 0, 0, false, false, LinkReason::Noise};
    return LinkAsk{std::nullopt, +1, 0, 0, false, true, LinkReason::Noise};
}

LinkAsk LinkJudge::onFull(const LinkWindow& w, bool lossy, double lost, double bar, double share, LinkReason reason,
                          const NextWindow& tested, int64_t nowMs) {
    if (const auto* tried = std::get_if<FullTry>(&tested); tried && lossy) {
        runs_.lossyFull = 0;
        runs_.cleanFull = 0;
        return triedFull(w, share, *tried, reason, nowMs);
    }
    // A window's burst of loss (a radio's hiccup, a guest's start) moves nobody: loss in two
    // windows in a row does, or much loss at once, or a guest that says it put no picture together
    // for a second (or says nothing at all).
    runs_.lossyFull = lossy ? runs_.lossyFull + 1 : 0;
    if (lossy && (runs_.lossyFull >= 2 || lost > 4 * bar || (w.stalled && (w.measured || w.silent)))) {
        runs_.lossyFull = 0;
        runs_.cleanFull = 0;
        // Far more lost than any noise, or pictures' bytes that arrive but never whole: its link
        // carries less than it is sent. A guest that said nothing at all says nothing of that.
        if (!w.silent && (beyondAnyNoise(lost, w.fragments) || (w.stalled && w.measured))) learnt_.slowSeen = true;
        noteShortOfFull(w, lost);
        LinkAsk ask = stepDown(w, share);
        ask.reason = reason;
        return ask;
    }
    if (lossy) {
        runs_.cleanFull = 0;
        return {};
    }
    learnt_.provenClean = true;
    // It carries the full picture: what it was seen to carry before says nothing of now.
    learnt_.slowSeen = false;
    learnt_.carriedShortOfFull = 0;
    // Only a full picture that lasts makes the next try come soon again: one that fails now and
    // then leaves the waits long, so the guest does not swing between the two.
    if (++runs_.cleanFull >= kSettledFullWindows) learnt_.tryWaitMs = kFirstTryWaitMs;
    // What repair answers comes and goes: the guest is held to its mean.
    learnNoise(share);
    return {};
}

LinkAsk LinkJudge::judge(const LinkWindow& window, int64_t nowMs) {
    // A guest that says nothing, not long enough to be stalled, says nothing of its link; nor does
    // what it asked for again where it says what arrived, only not yet of this window.
    if ((window.silent || (window.reports && !window.measured)) && !window.stalled) return {};
    // What it lost: what did not arrive of what it was sent, as the guest says (one whose link is
    // full asks for little of what it loses, and one that asks counts what is late as lost), else
    // what it asked for again.
    const double lost = window.measured ? 1 - window.arrivedShare : window.share;
    const double bar = lossBar(window);
    // On a long round trip a lost piece takes a round trip to come again, and its repair may be
    // lost too: a link that loses at random stalls its guest now and then though no more of its
    // pictures is lost than at any time. Such a stall (its pictures arrived short by no more than
    // any noise, and no queue) is that loss's doing, not the rate's: the window is judged by what
    // it lost, as any other, and loss that does not fall with the rate lowers none (a loss the
    // judge has yet to learn moves the guest down only to see whether it falls).
    LinkWindow w = window;
    if (w.stalled && w.measured && !w.silent && !beyondAnyNoise(lost, w.fragments) && w.queuedMs <= kQueuedMs) {
        w.stalled = false;
    }
    // A stalled guest lost at least half of what it was sent, whatever it asked for.
    const double share = w.stalled ? std::max(lost, kStalledShare) : lost;
    const LinkReason reason = w.stalled ? LinkReason::Stalled : w.measured ? LinkReason::Congested : LinkReason::Lost;
    // Loss beyond what repair answers stalls a guest: a stalled one is short of rate whatever its
    // link loses besides. A slow link that queues beside the sound loses the sound first.
    const bool lossy = share > bar || w.stalled || queuesBesideSound(w);
    // What this window tested is judged now; what the next one tests, the judgement says.
    const NextWindow tested = std::exchange(next_, std::monostate{});
    bool pooledIt = false;
    if (const auto* step = std::get_if<StepCheck>(&tested)) {
        StepCheck checking = *step;
        bool stillChecking = false;
        const LinkAsk noise = checkStep(w, share, checking, stillChecking, pooledIt);
        if (noise.reason == LinkReason::Noise) return noise;
        if (stillChecking) {
            next_ = checking;
            // A step whose rate has not come down yet has not shown whether what the link loses
            // follows the rate: another step meanwhile would start the check over at each window,
            // and a link that loses at random would be cut again and again before any window could
            // show its loss for what it is. Only loss that no noise explains, a stall or a queue
            // building up steps on meanwhile. While a pooled step's windows are pooled, nothing
            // else moves the rate they are judged at.
            if ((lossy || pooledIt) && !w.stalled && !queuesBesideSound(w) && !beyondAnyNoise(share, w.fragments)) {
                return {};
            }
        }
    }
    if (w.on == Rendition::Low) {
        // Windows beside the sound at the smaller picture's rate, as it sent it (a pooled step's
        // check pooled its own already): not a fill's (its copies are judged apart), nor one whose
        // link carried the picture twice.
        const bool poolable = std::holds_alternative<std::monostate>(tested) ||
                              std::holds_alternative<RaiseCheck>(tested);
        if (poolable && w.measured && w.sound > 0 && !w.stalled && !w.twice) runs_.pooled.add(w, share);
        LinkWindow counted = w;
        counted.share = share;
        return onLower(counted, lossy, reason, tested, nowMs);
    }
    return onFull(w, lossy, lost, bar, share, reason, tested, nowMs);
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

ReceiverLink ReceiverLink::learnt() const {
    ReceiverLink link;
    link.on = moving.value_or(on);
    link.judge = judge.learnt();
    if (link.on == Rendition::Low && link.judge.triesFullNext()) {
        link.on = Rendition::Full;
        link.judge.tryFullNow();
    }
    link.lowCarried = lowCarried;
    link.lowCeiling = lowCeiling;
    return link;
}

void ReceiverLink::takeOver(const ReceiverLink& other, const std::optional<LinkWindow>& own) {
    judge.takeOver(other.judge, own);
    if (other.lowCeiling > 0) lowCeiling = lowCeiling > 0 ? std::min(lowCeiling, other.lowCeiling) : other.lowCeiling;
    if (lowCarried <= 0) lowCarried = other.lowCarried;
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

void LowRate::step(int direction, int32_t fullBitrate, int64_t nowMs, int64_t cutTo) {
    if (bitrate <= 0 || direction == 0) return;
    if (direction < 0) {
        // A cut to what a window showed the link carries goes however soon after the last, that
        // far and no further: it sets the rate to a measure of the link (one that just fell, and
        // loses the sound beside it meanwhile), not a step down from a rate still being tried.
        const bool soon = lastCutMs >= 0 && nowMs - lastCutMs < kLinkWindowMs;
        if (soon && (cutTo <= 0 || cutTo >= bitrate)) return;
        int64_t cut = soon ? cutTo : static_cast<int64_t>(bitrate * kLowCut);
        if (cutTo > 0) cut = std::min(cut, cutTo);
        bitrate = static_cast<int32_t>(std::max<int64_t>(kLowestLowBitrate, cut));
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
