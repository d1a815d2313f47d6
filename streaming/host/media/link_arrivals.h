#pragma once
// What reached a UDP subscriber, as it says itself (its QNVR reports, counts since it subscribed),
// against what it was sent, for the judging of its link (link_rate.h). What a guest asks for again
// says too little of some links: one that waits for a keyframe asks for little, and one whose link
// is full loses most of what it is sent without asking. What arrived says what the link carries,
// and a guest that puts no picture together is seen whatever it asks.
//
// A report is lined up with what was sent by the newest fragment it names, so a keyframe still on
// its way (paced for a link not known yet) counts as sent only as far as it arrived, and repairs
// and copies (flagged as such) as far as those sent before that frame: on a long round trip, what
// went out since is still on its way. They count toward what the link carried, not toward what
// the picture lost, as they go out whenever they are asked for. A report proves nothing of where it came from: one that
// names a fragment not yet sent, or counts that went back, is not taken, and what arrived counts
// as at most what was sent. Times are steady-clock milliseconds; the caller holds the
// subscriber's lock.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "streaming/net/video_messages.h"

namespace qn::host {

// A guest that put no picture together for this long, while it was sent at least
// kStalledPictures pictures, is stalled; on a long round trip twice that trip longer, as a lost
// piece takes a trip (or two, where the repair is lost too) to come again.
inline constexpr int64_t kStalledMs = 1000;
inline constexpr uint32_t kStalledPictures = 30;
// Reports a window's arrivals are measured between must span at least this long.
inline constexpr int64_t kLeastReportSpanMs = 200;
// A guest reports ten times a second: one not heard for this long says nothing at all, and what
// arrived across such a silence says nothing of what its link carries.
inline constexpr int64_t kSilentMs = 700;
// How far back the round trip is taken from: the least delay of a report since. What a link's
// queue holds is taken from the reports of the last kQueueSpanMs of a window.
inline constexpr int64_t kRoundTripSpanMs = 5000;
inline constexpr int64_t kQueueSpanMs = 250;

class LinkArrivals {
public:
    // A frame went to the subscriber at `nowMs`: `fragments` fragments of `bytes` in all.
    void sentFrame(uint32_t frameId, size_t fragments, size_t bytes, int64_t nowMs);
    // The frame just sent goes out paced at `nowMs` (a keyframe for a link not known yet, and what
    // follows it): a picture may not be whole before that is through, and when it arrives says
    // nothing of the link's round trip.
    void paced(int64_t nowMs) {
        lastPacedMs_ = nowMs;
        if (!frames_.empty()) frames_.back().paced = true;
    }
    // Fragments of `bytes` went to it again (repairs, copies that fill its link): they load its
    // link as much as its frames.
    void sentAgain(size_t bytes) {
        againSent_ += bytes;
        ++datagrams_;
    }

    // A report that came at `nowMs`; false when it is not taken.
    bool report(const net::ArrivalReport& report, int64_t nowMs);
    // Whether it reports at all (a guest of an older kind does not).
    bool reporting() const { return latest_.has_value(); }
    // When its latest report came (steady ms; -1: none came).
    int64_t latestReportMs() const { return latest_ ? latest_->atMs : -1; }

    // What arrived between the reports of the window that ends now, once they span
    // kLeastReportSpanMs; the next window starts at the last report.
    struct Window {
        int64_t arrived = 0;  // bit/s that reached it, repairs and copies included
        double share = 1;  // of the frames it was sent meanwhile, what reached it
        double allShare = 1;  // of all it was sent meanwhile, repairs and copies included
        // bit/s it was sent meanwhile, repairs and copies included; 0: not known (reports too old
        // to line up)
        int64_t sent = 0;
        // What its link carries for each byte of what it was sent: the datagrams' own headers (1:
        // not known).
        double wire = 1;
        // How much longer its pictures took to reach it, as the window ended, than the least they
        // took of late: what its link's queue held of what it was sent (ms; 0: nothing seen).
        int64_t queuedMs = 0;
    };
    std::optional<Window> take();
    // Of the frames sent in the window under way, the share that arrived so far, once its reports
    // span kLeastReportSpanMs: a link that lost most of them need not wait for the window's end.
    std::optional<double> arrivedSoFar() const;
    // A window ends unjudged: the next starts at the last report; with `fromFrame` (a switch of
    // rendition there), at the first report of a fragment of it or later: what went before it, and
    // was still on its way or lost on it, was the other rendition's.
    void restart(std::optional<uint32_t> fromFrame = std::nullopt);

    // Whether it is stalled at `nowMs`: no picture put together for kStalledMs (and twice its
    // round trip), since its frames last went out paced too, while it was sent kStalledPictures.
    bool stalled(int64_t nowMs) const;
    // Whether nothing came from it for kSilentMs (while it reports at all).
    bool silent(int64_t nowMs) const { return latest_ && nowMs - latest_->atMs >= kSilentMs; }
    // How long it has put no picture together (0 while reports show pictures, or none came).
    int64_t withoutPictureMs(int64_t nowMs) const;
    // The round trip to it as its reports show it: from a frame sent to a report that names it as
    // the newest that arrived (a guest reports ten times a second what arrived up to then), the
    // least of the last few seconds (0: not known).
    int64_t roundTripMs() const;
    // The round trip as its link's queue holds it now: the least of the reports of the last
    // kQueueSpanMs, or roundTripMs() when none came that recently (0: not known).
    int64_t roundTripNowMs(int64_t nowMs) const;

private:
    struct Frame {
        uint32_t id = 0;
        uint64_t sentBefore = 0;  // of its frames, before this one
        uint64_t againBefore = 0;  // repairs and copies sent before it
        uint64_t datagramsBefore = 0;  // datagrams of all kinds sent before it
        size_t fragments = 0;
        size_t bytes = 0;
        int64_t sentAtMs = 0;
        bool paced = false;
    };
    struct Seen {
        net::ArrivalReport said;
        std::optional<uint64_t> sentThrough;  // sent up to its newest fragment; nothing: too old to tell
        uint64_t againSent = 0;  // repairs and copies sent to it before its newest frame
        uint64_t datagramsThrough = 0;  // datagrams sent up to its newest fragment
        int64_t atMs = 0;
    };
    // The frame as it was sent; nothing when it is no longer kept or was never sent (`unsent`: it
    // is newer than any sent, or has no such fragment).
    const Frame* frameSent(uint32_t frameId, uint16_t index, bool& unsent) const;

    uint64_t sent_ = 0;
    uint64_t againSent_ = 0;
    uint64_t datagrams_ = 0;
    std::deque<Frame> frames_;  // the latest, as many as the host keeps for repair
    std::optional<Seen> windowStart_, latest_;
    std::optional<uint32_t> startFrom_;  // the frame the next window's first report must reach
    int64_t lastPictureMs_ = 0;  // when its count of pictures last grew, or its first report came
    int64_t lastPacedMs_ = -1000000;
    uint32_t picturesSince_ = 0;  // sent since then
    std::deque<std::pair<int64_t, int64_t>> delays_;  // (when, ms from a frame sent to a report naming it)
};

}  // namespace qn::host
