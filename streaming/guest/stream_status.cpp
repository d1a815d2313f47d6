/*
 * Turns the time of last contact and two slowness flags into one link state, and calls show_ when
 * that state differs from the last one shown.
 */
#include "streaming/guest/stream_status.h"

namespace qn::guest {

StreamStatus::StreamStatus(std::function<void(Link)> show, int64_t startMs)
    : show_(std::move(show)), lastHeardMs_(startMs) {}

StreamStatus::Link StreamStatus::judge(int64_t nowMs, int64_t lastHeardMs, bool slow, bool soundSlow) {
    // Silence outranks both flags: last heard at 2400, 3900 is 1500 ms later and no drop yet, 3901
    // is one.
    if (nowMs - lastHeardMs > kSilenceMs) return Link::kDropped;
    if (slow) return soundSlow ? Link::kTooSlowForBoth : Link::kTooSlow;
    return soundSlow ? Link::kTooSlowForSound : Link::kPlays;
}

void StreamStatus::slow(bool slow, int64_t nowMs) {
    slow_ = slow;
    update(nowMs);
}

void StreamStatus::soundSlow(bool slow, int64_t nowMs) {
    soundSlow_ = slow;
    update(nowMs);
}

void StreamStatus::update(int64_t nowMs) {
    MutexLock lock(lock_);
    const Link link = judge(nowMs, lastHeardMs_.load(std::memory_order_relaxed), slow_.load(), soundSlow_.load());
    if (link == shown_) return;
    shown_ = link;
    if (show_) show_(link);
}

}  // namespace qn::guest
