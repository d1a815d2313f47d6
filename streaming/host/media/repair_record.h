#pragma once
// What one UDP picture subscriber was sent of the frames the host still keeps, and what it asked
// for again. A datagram's source proves nothing (anyone on the network can send a repair request
// or a subscription in a subscriber's name), so what a subscriber asks is weighed against what it
// was sent:
// - Each fragment is answered at most once a request, and what a subscriber gets again is bounded
//   by a share of the bytes it was sent (kRepairShare): asking cannot multiply the host's sending.
// - A fragment resent is not resent again until its answer could have reached the subscriber and
//   a new ask come back: over a link whose queue holds its answers, a guest asks again before they
//   arrive, and every copy would sit in the same queue ahead of the sound. Asked after that (its
//   answer was lost too), it is resent again.
// - A fragment it was sent counts as lost once, however often it is asked for (link_rate.h).
// - A request for what the subscriber was never sent (a frame not sent to it yet, one from long
//   before it subscribed, a fragment past a frame's count) is no receiver's: it is ignored, and
//   held against nobody, as anyone on the network could have sent it in the subscriber's name.
// - Its path is shown to deliver once it asks for the one fragment of a frame that the host held
//   back from it (a probe; a frame of one fragment is held back whole, and the next frame shows
//   it missing): only a receiver of the picture at that port knows which one is missing, and
//   every viewer that repairs asks for it. The held-back fragment follows unasked a moment
//   later, so a viewer that never asks loses nothing but that moment. Until then a subscriber
//   does not pause its address's TCP picture.
// - A probe's frame or the request for it may be lost on the way. A guest whose subscription
//   carries its key repairs what it misses, so it is probed until its path is shown, one probe
//   every kProbeEveryMs; one that carries none may be an older guest that never asks, and gets
//   kMostProbes at most. On a long round trip the held-back fragment waits for the guest's
//   request asked again once the first was lost, as what arrives before it is asked for is
//   never asked for and so proves nothing.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "streaming/net/video_messages.h"

namespace qn::host {

// What a subscriber may get again, at most, of the bytes it was sent.
inline constexpr double kRepairShare = 0.5;
// A held-back fragment follows unasked after this long, and twice the round trip more (a
// request lost and asked again), kLongestProbeFollowMs at most.
inline constexpr int64_t kProbeFollowMs = 100;
inline constexpr int64_t kLongestProbeFollowMs = 1000;
inline constexpr int kMostProbes = 3;  // a viewer that may never repair is probed no more
// A guest that repairs gets its next probe once the last is this old unanswered.
inline constexpr int64_t kProbeEveryMs = 1500;

class RepairRecord {
public:
    // The fragment of the next frame (of `count` fragments) to hold back now, or -1: one probe at
    // a time, while the path of a subscriber that says it takes its picture over UDP is not shown
    // to deliver (one that does not say so pauses nothing, and is not probed). `random` picks
    // which one (never the last of several, whose absence a viewer cannot tell from a tail still
    // on its way). `repairs`: the subscription carries its guest's key.
    int probeIndex(uint16_t count, bool takesUdp, bool repairs, uint32_t random, int64_t nowMs) const;
    // A frame went to the subscriber: `count` fragments of `bytes` in all, `heldBack` (-1: none)
    // kept back as a probe. The newest frames are kept, as many as the host keeps for repair.
    void sent(uint32_t frameId, uint16_t count, size_t bytes, int heldBack, int64_t nowMs);

    struct Verdict {
        std::vector<uint16_t> resend;  // each asked fragment once, in the order first named
        uint64_t lost = 0;  // fragments it was sent that count as lost for the first time
        bool proved = false;  // this request named the held-back fragment
    };
    // A repair request from the subscriber at `nowMs`. `sizes` holds the size of each fragment of
    // the frame while the host still keeps it (empty when it does not: nothing can be resent).
    // `tripMs`: how long an answer takes to reach it and its next ask to come back, as its link
    // holds them now (link_arrivals.h; 0: not known, each ask is answered).
    Verdict ask(const net::RepairRequest& request, const std::vector<size_t>& sizes, int64_t nowMs = 0,
                int64_t tripMs = 0);

    // The held-back fragment once it is due to follow unasked (once), on a link of the round
    // trip given (0: not known): its frame id and index.
    std::optional<std::pair<uint32_t, uint16_t>> dueProbe(int64_t nowMs, int64_t roundTripMs = 0);

    bool proven() const { return proven_; }

private:
    struct Frame {
        uint32_t id = 0;
        uint16_t count = 0;
        size_t bytes = 0;
        std::vector<bool> asked;  // counted as lost
        std::vector<std::optional<int64_t>> resentMs;  // when each was last resent
    };
    struct Probe {
        uint32_t frameId = 0;
        uint16_t index = 0;
        int64_t sentMs = 0;
        bool followed = false;  // sent after all, asked or not
    };
    Frame* find(uint32_t frameId);

    std::deque<Frame> frames_;  // in the order sent
    size_t keptBytes_ = 0;  // of the frames kept
    double allowance_ = 0;  // bytes it may still get again
    std::optional<Probe> probe_;
    int probes_ = 0;
    int64_t lastProbeMs_ = 0;  // when the latest was sent
    bool proven_ = false;
};

}  // namespace qn::host
