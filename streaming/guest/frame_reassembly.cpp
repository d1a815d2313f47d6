#include "streaming/guest/frame_reassembly.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "streaming/net/wrapping_count.h"

namespace qn::guest {
namespace {

// The repair window and the wait before a request is repeated on a LAN; a slower link adds three
// round trips to the window (up to the longest the host keeps frames for) and one to the wait,
// so a fragment lost twice over still gets a third request in time.
constexpr int64_t kLanRepairWindowMs = 120;
constexpr int64_t kLongestRepairWindowMs = 1500;
constexpr int64_t kLanResendIntervalMs = 25;
// Incomplete frames are given up this long after their first fragment (or twice the window).
constexpr int64_t kLanPruneMs = 1000;

}  // namespace

FrameReassembly::FrameReassembly(Outputs outputs) : out_(std::move(outputs)) {}

void FrameReassembly::dropAll() {
    frames_.clear();
}

void FrameReassembly::requestKeyframe(int64_t now) {
    if (keyframeAsked_ && now - lastKeyframeRequest_ <= 99) return;
    keyframeAsked_ = true;
    lastKeyframeRequest_ = now;
    const auto message = net::tagOnlyMessage(net::kKeyframeRequestTag);
    out_.send(std::vector<uint8_t>(message.begin(), message.end()));
}

void FrameReassembly::noteRoundTrip(int64_t milliseconds) {
    if (milliseconds < 0) return;
    roundTripMs_ = roundTripMs_ < 0 ? milliseconds : (7 * roundTripMs_ + milliseconds) / 8;
}

int64_t FrameReassembly::repairWindowMs() const {
    return std::min(kLongestRepairWindowMs, kLanRepairWindowMs + 3 * std::max<int64_t>(0, roundTripMs_));
}

bool FrameReassembly::slowRepair() const {
    return roundTripMs_ > kLanResendIntervalMs;
}

int64_t FrameReassembly::resendIntervalMs() const {
    return std::max(kLanResendIntervalMs, roundTripMs_ + 20);
}

void FrameReassembly::addPlaceholders(uint32_t after, uint32_t until, int64_t now) {
    for (uint32_t id = after + 1; net::wrappedBefore(id, until); ++id) {
        if (frames_.count(id)) continue;
        PartialFrame& p = frames_[id];
        p.id = id;
        p.lastArrival = now;
    }
}

void FrameReassembly::onFragment(const net::VideoFragmentView& f, int64_t now) {
    if (f.count > kMaxFragmentCount) return;
    const uint32_t id = f.frameId;
    if (synced_) {
        const int32_t d = net::wrappedDistance(id, nextFrameId_);
        if (d < -1000 || d > 1000) {
            // The host started over or the stream jumped: nothing held belongs to it any more.
            dropAll();
            synced_ = false;
            waitingForKeyframe_ = true;
        } else if (d < 0) {
            if (f.repair()) ++counters_.resentUnneeded;
            return;
        } else if (net::wrappedDistance(id, highestFrameId_) > 120) {
            dropAll();
            ++counters_.keyframeFallbacks;
            synced_ = false;
            waitingForKeyframe_ = true;
            requestKeyframe(now);
        }
    }
    if (frames_.empty() || net::wrappedBefore(newestFrameId_, id)) newestFrameId_ = id;

    auto found = frames_.find(id);
    if (found == frames_.end()) {
        found = frames_.emplace(id, PartialFrame{}).first;
        found->second.id = id;
        found->second.lastArrival = now;
    }
    PartialFrame& p = found->second;
    if (p.fragments.empty()) {
        p.fragments.resize(f.count);
        p.received.assign(f.count, false);
        p.keyframe = f.keyframe();
    }
    if (p.fragments.size() != f.count || p.received[f.index]) {
        if (f.repair()) ++counters_.resentUnneeded;
        return;
    }
    p.fragments[f.index].assign(f.payload, f.payload + f.size);
    p.received[f.index] = true;
    ++p.receivedCount;
    p.lastArrival = now;
    if (f.index > p.highestIndex) p.highestIndex = f.index;
    if (f.repair()) ++counters_.resentStored;

    if (synced_ && net::wrappedBefore(highestFrameId_, id)) {
        addPlaceholders(highestFrameId_, id, now);
        highestFrameId_ = id;
    }
    deliverInOrder(now);
}

void FrameReassembly::deliverInOrder(int64_t now) {
    if (waitingForKeyframe_) {
        resynchronise(now);
        return;
    }
    for (;;) {
        const auto found = frames_.find(nextFrameId_);
        if (found == frames_.end()) return;
        if (found->second.complete()) {
            deliver(nextFrameId_);
            continue;
        }
        // The frame due is incomplete: skip to a whole keyframe further on when there is one. Over
        // a link whose round trip is long a keyframe sent after the frame often arrives before the
        // frame's repair can: the frame is waited for while it can still be repaired, else every
        // such keyframe would drop the pictures before it.
        if (synced_ && slowRepair() && now - found->second.lastArrival <= repairWindowMs()) return;
        for (const auto& [id, frame] : frames_) {
            if (frame.keyframe && frame.complete() && (!synced_ || net::wrappedBefore(nextFrameId_, id))) {
                waitingForKeyframe_ = true;
                resynchronise(now);
                return;
            }
        }
        return;
    }
}

void FrameReassembly::resynchronise(int64_t now) {
    std::optional<uint32_t> newest;
    for (const auto& [id, frame] : frames_) {
        if (!frame.keyframe || !frame.complete()) continue;
        if (synced_ && net::wrappedBefore(id, nextFrameId_)) continue;
        if (!newest || net::wrappedBefore(*newest, id)) newest = id;
    }
    if (!newest) return;
    const uint32_t k = *newest;
    std::erase_if(frames_, [k](const auto& entry) { return net::wrappedBefore(entry.first, k); });
    if (synced_) counters_.skipped += net::wrappedDistance(k, nextFrameId_);
    nextFrameId_ = k;
    highestFrameId_ = k;
    for (const auto& [id, frame] : frames_) {
        if (net::wrappedBefore(highestFrameId_, id)) highestFrameId_ = id;
    }
    // Frames after the keyframe of which nothing arrived get their placeholders now, so they are
    // asked for and noticed like any other gap instead of holding up delivery unseen.
    if (net::wrappedDistance(highestFrameId_, k) <= 120) addPlaceholders(k, highestFrameId_, now);
    synced_ = true;
    waitingForKeyframe_ = false;
    deliverInOrder(now);
}

void FrameReassembly::deliver(uint32_t id) {
    auto node = frames_.extract(id);
    PartialFrame& p = node.mapped();
    size_t total = 0;
    for (const auto& piece : p.fragments) total += piece.size();
    std::vector<uint8_t> message;
    message.reserve(total);
    for (const auto& piece : p.fragments) message.insert(message.end(), piece.begin(), piece.end());
    ++nextFrameId_;
    const auto view = net::readVideoMessage(message.data(), message.size());
    if (!view || view->header.length == 0) return;  // malformed: dropped, the next id follows
    message.resize(net::kVideoHeaderSize + view->header.length);
    const bool keyframe = view->header.keyframe();
    ++counters_.delivered;
    if (counters_.delivered % 600 == 0 && out_.log) out_.log(statsLine("running"));
    out_.deliver(std::move(message), keyframe);
}

void FrameReassembly::repairScan(int64_t now) {
    const int64_t window = repairWindowMs();
    const int64_t resendInterval = resendIntervalMs();
    for (auto& [id, p] : frames_) {
        if (p.complete()) continue;
        if (waitingForKeyframe_ && (p.placeholder() || !p.keyframe)) continue;
        if (now - p.lastArrival > window) continue;  // beyond repair: a keyframe will do
        if (now - p.lastArrival <= 11) continue;   // the rest may still be on its way
        if (p.resendAsked && now - p.lastResend < resendInterval) continue;
        std::vector<uint16_t> missing;
        bool whole = p.placeholder();
        if (!whole) {
            // The newest frame's tail may still be in flight: only gaps below what arrived count.
            const bool tailInFlight = id == newestFrameId_ && now - p.lastArrival <= 29;
            const int limit = tailInFlight ? p.highestIndex : static_cast<int>(p.fragments.size());
            for (int i = 0; i < limit; ++i) {
                if (!p.received[i]) missing.push_back(static_cast<uint16_t>(i));
            }
            if (missing.empty()) continue;
            whole = missing.size() > 600;
        }
        out_.send(whole ? net::makeWholeFrameRepairRequest(id) : net::makeRepairRequest(id, missing));
        ++counters_.resendRequests;
        p.resendAsked = true;
        p.lastResend = now;
    }
}

void FrameReassembly::maintain(int64_t now) {
    if (frames_.empty()) return;
    repairScan(now);
    if (!waitingForKeyframe_) {
        const auto due = frames_.find(nextFrameId_);
        // A frame whose fragments still come (a large keyframe the host paces for a link it does
        // not know yet) is not stalled: only one of which nothing came for a repair's time is.
        if (due != frames_.end() && !due->second.complete() && now - due->second.lastArrival > repairWindowMs()) {
            ++counters_.keyframeFallbacks;
            waitingForKeyframe_ = true;
            requestKeyframe(now);
        }
    }
    if (frames_.size() > 240) {
        dropAll();
        synced_ = false;
        waitingForKeyframe_ = true;
        requestKeyframe(now);
    } else {
        const int64_t given = std::max(kLanPruneMs, 2 * repairWindowMs());
        std::erase_if(frames_, [now, given](const auto& entry) {
            return !entry.second.complete() && now - entry.second.lastArrival > given;
        });
    }
}

std::string FrameReassembly::statsLine(const std::string& word) const {
    const Counters& c = counters_;
    return "UDP video " + word + ": frames=" + std::to_string(c.delivered) +
           " resend requests=" + std::to_string(c.resendRequests) +
           " resent packets=" + std::to_string(c.resentStored) +
           " (unneeded " + std::to_string(c.resentUnneeded) + ") keyframe fallbacks=" +
           std::to_string(c.keyframeFallbacks) + " skipped=" + std::to_string(c.skipped);
}

}  // namespace qn::guest
