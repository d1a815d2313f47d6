/*
 * Keeps running totals of what a subscriber was sent and turns its arrival reports into rates,
 * loss shares, queue delay and stall judgements. Each sent frame stores the totals as they stood
 * before it; a report finds its newest frame in that history and so learns how much had been sent
 * up to that point. Two such snapshots, the window's start and the latest report, bound every
 * measurement. Taking a window moves its start to the latest report, while the other queries
 * change nothing. Frames must be recorded before a report names them, or that report is refused.
 */
#include "streaming/host/media/link_arrivals.h"

#include <algorithm>

#include "streaming/host/media/link_rate.h"
#include "streaming/host/stream_limits.h"
#include "streaming/net/wrapping_count.h"

namespace qn::host {

void LinkArrivals::sentFrame(uint32_t frameId, size_t fragments, size_t bytes, int64_t nowMs) {
    // The totals are stored before this frame is added to them, so a report can count just the
    // part of the frame that arrived.
    frames_.push_back({frameId, sent_, againSent_, datagrams_, fragments, bytes, nowMs, false});
    if (frames_.size() > kFrameHistoryLength) frames_.pop_front();
    sent_ += bytes;
    datagrams_ += fragments;
    ++picturesSince_;
}

// Null has two meanings, told apart by the flag: set, the report names something never sent and is
// refused; clear, the frame is merely unknown here and the report still counts, without a
// position.
const LinkArrivals::Frame* LinkArrivals::frameSent(uint32_t frameId, uint16_t index, bool& unsent) const {
    unsent = frames_.empty() || net::wrappedDistance(frameId, frames_.back().id) > 0;
    if (unsent || net::wrappedDistance(frameId, frames_.front().id) < 0) return nullptr;
    const auto found = std::find_if(frames_.begin(), frames_.end(), [&](const Frame& f) { return f.id == frameId; });
    if (found == frames_.end()) return nullptr;  // a frame of another subscriber's: not its own
    unsent = index >= found->fragments;
    return unsent ? nullptr : &*found;
}

bool LinkArrivals::report(const net::ArrivalReport& report, int64_t nowMs) {
    // Wrapped distances let the 32-bit counts pass zero: from 0xFFFFFFF0 to 0x100 is 272 forward.
    // Equal counts are accepted.
    if (latest_ && (net::wrappedDistance(report.bytes, latest_->said.bytes) < 0 ||
                    net::wrappedDistance(report.repairBytes, latest_->said.repairBytes) < 0 ||
                    net::wrappedDistance(report.pictures, latest_->said.pictures) < 0)) {
        return false;  // older than one taken (datagrams may overtake each other), or made up
    }
    bool unsent = false;
    std::optional<uint64_t> through;
    uint64_t again = 0;
    uint64_t datagrams = 0;
    if (report.bytes != 0) {
        const Frame* frame = frameSent(report.newestFrame, report.newestIndex, unsent);
        // Refused before any member changes, so a bad report leaves no trace.
        if (unsent) return false;
        if (frame != nullptr) {
            // Fragment indexes start at 0, so index 99 means 100 fragments. The cap by the frame's
            // size covers a last fragment that is not full.
            const size_t upTo = (size_t{report.newestIndex} + 1) * net::kMaxFragmentSize;
            through = frame->sentBefore + std::min(frame->bytes, upTo);
            again = frame->againBefore;
            datagrams = frame->datagramsBefore + std::min<uint64_t>(frame->fragments, report.newestIndex + 1u);
            // A report tells the round trip up to the time since the newest fragment arrived (a
            // picture's time, while pictures flow): the least of a few is the trip itself, and
            // more than that of late is what the link's queue held. Frames paced out are left aside.
            if (!frame->paced) {
                // The entry just added is never too old, so the loop below stops before the deque
                // is empty.
                delays_.emplace_back(nowMs, nowMs - frame->sentAtMs);
                while (delays_.front().first < nowMs - kRoundTripSpanMs) delays_.pop_front();
            }
        }
    } else if (latest_) {
        // With no bytes received the report's newest fragment means nothing, so the previous
        // position is carried on.
        through = latest_->sentThrough;
        again = latest_->againSent;
        datagrams = latest_->datagramsThrough;
    } else {
        through = 0;
    }
    // The first report also starts the stall clock, even if it shows no picture.
    if (!latest_ || report.pictures != latest_->said.pictures) {
        lastPictureMs_ = nowMs;
        picturesSince_ = 0;
    }
    // Too old to line up: what was sent again is taken as of now.
    if (!through) {
        again = againSent_;
        datagrams = datagrams_;
    }
    // What arrived across a silence says nothing of the link's rate: the window starts anew here.
    const bool afterSilence = latest_ && nowMs - latest_->atMs >= kSilentMs;
    // Replaced only now, as the steps above compare with the previous report.
    latest_ = Seen{report, through, again, datagrams, nowMs};
    // Until a report reaches the awaited frame, the marker stays set and no window can be taken.
    if (startFrom_ && report.bytes != 0 && net::wrappedDistance(report.newestFrame, *startFrom_) >= 0) {
        windowStart_ = latest_;
        startFrom_.reset();
    }
    if (!windowStart_ || (afterSilence && !startFrom_)) windowStart_ = latest_;
    return true;
}

void LinkArrivals::restart(std::optional<uint32_t> fromFrame) {
    windowStart_ = latest_;
    startFrom_ = fromFrame;
}

std::optional<LinkArrivals::Window> LinkArrivals::take() {
    // The least span also keeps the divisions by the span below from dividing by zero.
    if (startFrom_ || !windowStart_ || !latest_ || latest_->atMs - windowStart_->atMs < kLeastReportSpanMs) {
        return std::nullopt;
    }
    const Seen& from = *windowStart_;
    const Seen& to = *latest_;
    // Unsigned subtraction gives the right difference across a wrap, provided less than 2^32 bytes
    // arrived in between.
    const auto arrived = static_cast<uint32_t>(to.said.bytes - from.said.bytes);
    const auto repaired = static_cast<uint32_t>(to.said.repairBytes - from.said.repairBytes);
    Window window;
    const auto spanMs = static_cast<uint64_t>(to.atMs - from.atMs);
    // Bytes times 8000 over milliseconds is bit/s: 544 bytes in 290 ms give 15006.
    window.arrived = static_cast<int64_t>((uint64_t{arrived} + repaired) * 8000 / spanMs);
    // Without a position at both ends, or with no progress between them, the shares stay 1 and the
    // sent rate 0.
    if (from.sentThrough && to.sentThrough && *to.sentThrough > *from.sentThrough) {
        const uint64_t sent = *to.sentThrough - *from.sentThrough;
        window.share = std::min(1.0, static_cast<double>(arrived) / static_cast<double>(sent));
        // The repair total can go back: a report too old to line up took the total as of then, and
        // a later one takes the smaller total stored with its frame. The difference then counts as
        // 0 instead of wrapping.
        const uint64_t all = sent + (to.againSent > from.againSent ? to.againSent - from.againSent : 0);
        window.allShare = std::min(1.0, static_cast<double>(uint64_t{arrived} + repaired) / static_cast<double>(all));
        window.sent = static_cast<int64_t>(all * 8000 / spanMs);
        if (to.datagramsThrough > from.datagramsThrough) {
            const auto datagrams = static_cast<double>(to.datagramsThrough - from.datagramsThrough);
            window.wire = 1 + datagrams * static_cast<double>(linkBytesOf(0)) / static_cast<double>(all);
        }
    }
    // What the queue held as the window ended: a queue fills while a link is offered more than it
    // carries, so its start says less.
    std::optional<int64_t> least;
    for (const auto& [atMs, delayMs] : delays_) {
        // The report that opened the window is excluded, as it belongs to the one before.
        if (atMs > std::max(from.atMs, to.atMs - kQueueSpanMs) && atMs <= to.atMs) {
            least = least ? std::min(*least, delayMs) : delayMs;
        }
    }
    // With a recent least of 60 ms and a round trip of 10 ms, the queue held 50 ms.
    if (least) window.queuedMs = std::max<int64_t>(0, *least - roundTripMs());
    // Must come last, since the reference to the window's start reads this same member.
    windowStart_ = latest_;
    return window;
}

// Same conditions and share as a taken window, but the window goes on. Repairs are left out.
std::optional<double> LinkArrivals::arrivedSoFar() const {
    if (startFrom_ || !windowStart_ || !latest_ || latest_->atMs - windowStart_->atMs < kLeastReportSpanMs) {
        return std::nullopt;
    }
    const Seen& from = *windowStart_;
    const Seen& to = *latest_;
    if (!from.sentThrough || !to.sentThrough || *to.sentThrough <= *from.sentThrough) return std::nullopt;
    const auto arrived = static_cast<uint32_t>(to.said.bytes - from.said.bytes);
    return std::min(1.0, static_cast<double>(arrived) / static_cast<double>(*to.sentThrough - *from.sentThrough));
}

int64_t LinkArrivals::withoutPictureMs(int64_t nowMs) const {
    return latest_ ? std::max<int64_t>(0, nowMs - lastPictureMs_) : 0;
}

// Old delays are dropped only when a report adds a new one, so the last estimate outlives a
// silence.
int64_t LinkArrivals::roundTripMs() const {
    if (delays_.empty()) return 0;
    int64_t least = delays_.front().second;
    for (const auto& [atMs, delayMs] : delays_) least = std::min(least, delayMs);
    return std::max<int64_t>(0, least);
}

int64_t LinkArrivals::roundTripNowMs(int64_t nowMs) const {
    std::optional<int64_t> least;
    for (const auto& [atMs, delayMs] : delays_) {
        if (atMs > nowMs - kQueueSpanMs) least = least ? std::min(*least, delayMs) : delayMs;
    }
    return least ? std::max<int64_t>(0, *least) : roundTripMs();
}

bool LinkArrivals::stalled(int64_t nowMs) const {
    // A round trip of 400 ms raises the limit from 1000 to 1800 ms. The wait after a paced frame
    // below is not lengthened.
    const int64_t stallMs = kStalledMs + 2 * roundTripMs();
    return latest_ && withoutPictureMs(nowMs) >= stallMs && nowMs - lastPacedMs_ >= kStalledMs &&
           picturesSince_ >= kStalledPictures;
}

}  // namespace qn::host
