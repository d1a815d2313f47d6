#pragma once
// What the status line says of a stream that plays, following the link to the host both ways: that
// it plays; that the network brings too few of the host's pictures, so the picture freezes, or too
// little of its sound, so the sound breaks up (or both); or, while nothing at all comes from the
// host (no picture, no answer, no sound), that the connection dropped. The picture's and the
// sound's threads tell it what they hear; it is looked at a few times a second, and says each
// change once.
#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/mutex.h"

namespace qn::guest {

class StreamStatus {
public:
    enum class Link { kPlays, kTooSlow, kTooSlowForSound, kTooSlowForBoth, kDropped };
    // The host answers the picture's subscription every second and sends its sound every 10 ms:
    // this long without a word from it is more than a lost answer or two.
    static constexpr int64_t kSilenceMs = 1500;

    // Shows the link's state (under the status's own lock, so changes show in their order).
    explicit StreamStatus(std::function<void(Link)> show, int64_t startMs);

    // Anything from the host arrived.
    void heard(int64_t nowMs) { lastHeardMs_.store(nowMs, std::memory_order_relaxed); }
    // The picture's path judged the network; shown at once.
    void slow(bool slow, int64_t nowMs) QN_EXCLUDES(lock_);
    // The sound's path judged the network; shown at once.
    void soundSlow(bool slow, int64_t nowMs) QN_EXCLUDES(lock_);
    // Shows the state when it changed.
    void update(int64_t nowMs) QN_EXCLUDES(lock_);

    // The state for what was heard when and the picture's and the sound's paths' judgements.
    static Link judge(int64_t nowMs, int64_t lastHeardMs, bool slow, bool soundSlow = false);

private:
    std::function<void(Link)> show_;
    std::atomic<int64_t> lastHeardMs_;
    std::atomic<bool> slow_{false};
    std::atomic<bool> soundSlow_{false};
    Mutex lock_;
    Link shown_ QN_GUARDED_BY(lock_) = Link::kPlays;
};

}  // namespace qn::guest
