#pragma once
// Whether the network brings the host's picture. The host numbers the pictures it sends over UDP,
// so the ids seen tell how many it sent; of those, how many arrived whole over a few seconds says
// whether the link carries the stream. The host lowers its rate for a guest that loses pictures;
// a link that still brings fewer than half of them for two spans in a row is too slow, and the
// player is told so until most of them arrive again.
#include <atomic>
#include <cstdint>
#include <optional>

namespace qn::guest {

// The judgement over spans: two poor spans in a row make the link too slow, a good one makes it
// fine again (one neither poor nor good leaves it as it is).
class SpanJudgement {
public:
    // One span's verdict; true when the judgement changed.
    bool span(bool poor, bool good);
    bool slow() const { return slow_; }

private:
    int poorInARow_ = 0;
    bool slow_ = false;
};

// Picture fragments since the receiver started: those the frames seen were sent in, and those of
// them that arrived as sent (not repaired), and the frames seen (any of their fragments arrived as
// sent). All 0: not known.
struct FragmentsSeen {
    uint64_t sent = 0;
    uint64_t arrived = 0;
    uint64_t frames = 0;
};

// Pictures that do not arrive whole on a link that still brings most of their fragments (it loses
// at random: a radio, a long way with repair slow to come) are no link too slow for the stream: a
// span is poor only when it also brought less than kLossyShare of the fragments of its frames. A
// frame of which nothing arrived was sent in at least one fragment, all lost: a small picture fits
// one, and a link too slow for it loses such pictures whole.
class SlowLinkWatch {
public:
    static constexpr int64_t kSpanMs = 2000;
    static constexpr int kLeastSent = 30;  // a span with fewer pictures (a still screen) says nothing
    static constexpr double kLossyShare = 0.8;

    // Once a receive turn, with the newest frame id seen and the pictures delivered so far (once
    // any frame arrived). True when the judgement changed; slow() tells which way.
    bool update(int64_t nowMs, uint32_t newestFrameId, int delivered, FragmentsSeen fragments = {});
    bool slow() const { return judgement_.slow(); }

private:
    bool started_ = false;
    int64_t spanStartMs_ = 0;
    uint32_t spanStartId_ = 0;
    int spanStartDelivered_ = 0;
    FragmentsSeen spanStartFragments_;
    SpanJudgement judgement_;
};

// Whether the network brings the host's sound. The host sends it as it records it, so a span of
// time brings as much sound when the link carries it; a link that brings less than three quarters
// of it for two spans in a row cannot carry the sound, and the player is told so until a span
// brings four fifths again. A gap of over kGapMs is a span that brought nothing, and the sound
// before it (when there was enough to tell) is judged on its own: a gap after sound that came as
// sent (the host's sound stopped for a while, or the connection dropped, which the status says
// otherwise) says nothing alone, while a link so full that the sound comes in trickles with gaps
// of seconds between cannot carry it.
//
// A sound packet crosses in two pieces, so a link that loses a tenth of everything at random loses
// about a fifth of the sound, and a little more on a busy machine: close to what a link too slow
// for it loses. What tells them apart is the wait: a link too slow for its sound keeps its queue
// full, and the host's answer to a subscription waits in it behind the sound, while a link that
// loses at random answers as fast as ever. So a span whose last answer came within kQueuedMs of
// the fastest round trip seen is loss, not slowness, unless it brought less than half its sound
// (a link that drops what it cannot carry without queueing it, or loses so much, breaks the
// sound up all the same). Without an answer in the span (lost with the sound, or the sound comes
// another way) the sound alone tells; except right after a span that showed loss without a queue
// (a tenth or more lost, its last answer unqueued): the answers cross the same lossy link, so a
// span may bring none, or one held up a moment on a busy machine beside one that was not, and
// that changes nothing for one span. A link that was clean is judged by the last answer alone, so
// one that falls is seen as soon as its answers queue.
class SoundLinkWatch {
public:
    static constexpr int64_t kSpanMs = 2000;
    static constexpr int64_t kGapMs = 1000;
    static constexpr int64_t kLeastBeforeGapMs = 500;
    static constexpr int64_t kQueuedMs = 40;
    static constexpr double kLossShare = 0.9;  // a span that brought less lost some of the sound

    // With each packet of sound: when it arrived and the frames it holds at its rate. True when the
    // judgement changed; slow() tells which way.
    bool arrived(int64_t nowMs, int frames, int rate);
    // A subscription went to the host (from the thread that subscribes, which may not be the one
    // that pushes), and the host's answer to it arrived.
    void subscribed(int64_t nowMs);
    void answered(int64_t nowMs);
    bool slow() const { return judgement_.slow(); }

private:
    // Judges the span from its start to endMs; true when the judgement changed.
    bool judge(int64_t endMs);

    bool started_ = false;
    int64_t spanStartMs_ = 0;
    int64_t lastMs_ = 0;
    double spanSoundMs_ = 0;
    SpanJudgement judgement_;
    static constexpr int64_t kNone = INT64_MIN;
    std::atomic<int64_t> subscribedMs_{kNone};  // the newest subscription not yet answered
    std::optional<int64_t> fastestRoundTripMs_;
    std::optional<int64_t> lastAnswerMs_;
    bool lastAnswerQueued_ = false;
    std::optional<int64_t> lastUnqueuedAnswerMs_;
    bool lossWithoutQueue_ = false;  // what the span judged last showed (above)
};

}  // namespace qn::guest
