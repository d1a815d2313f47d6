#include "streaming/guest/audio_arrivals.h"

#include <algorithm>
#include <cmath>

namespace qn::guest {
namespace {

// Packets before a judged one that count as its evidence (160 ms of 10 ms packets): enough to see
// past a bunch, short enough that the two clocks do not drift apart meanwhile.
constexpr size_t kEvidenceBefore = 16;
constexpr size_t kMostKept = 8192;
// Packets that arrive this close together were sent together.
constexpr int64_t kBunchMs = 2;

}  // namespace

void AudioArrivals::reset(int rate) {
    rate_ = rate > 0 ? rate : 48000;
    receivedFrames_ = 0;
    packets_.clear();
}

void AudioArrivals::arrived(int64_t start, int frames, int64_t nowMs) {
    const double sentMs = static_cast<double>(receivedFrames_) * 1000.0 / rate_;
    packets_.push_back({start, frames, nowMs, static_cast<double>(nowMs) - sentMs, false});
    receivedFrames_ += frames;
    if (packets_.size() > kMostKept) packets_.pop_front();
}

std::optional<AudioArrivals::Gap> AudioArrivals::findGap(int64_t from, int64_t to) {
    for (size_t i = 0; i < packets_.size(); ++i) {
        Packet& packet = packets_[i];
        if (packet.start <= from || packet.judged) continue;
        if (packet.start > to) break;
        packet.judged = true;
        if (i == 0) continue;  // nothing before it to compare with
        double before = packets_[i - 1].latenessMs;
        for (size_t k = i > kEvidenceBefore ? i - kEvidenceBefore : 0; k < i; ++k) {
            before = std::min(before, packets_[k].latenessMs);
        }
        double after = packet.latenessMs;
        for (size_t k = i; k < packets_.size(); ++k) after = std::min(after, packets_[k].latenessMs);
        const int packetFrames = packets_[i - 1].frames;
        const double packetMs = packetFrames * 1000.0 / rate_;
        // Three quarters of a packet count as one: the millisecond clock and the way's own jitter
        // blur the rest.
        const int lost = static_cast<int>(std::floor((after - before) / packetMs + 0.25));
        if (lost < 1) continue;
        // Its bunch mates, and the packet after them: the last one of a bunch whose next mate was
        // lost looks late itself, as it waited for that mate to be recorded.
        Gap gap{lost * packetFrames, {packet.start}};
        for (size_t k = i + 1; k < packets_.size(); ++k) {
            gap.places.push_back(packets_[k].start);
            packets_[k].judged = true;
            if (packets_[k].arrivalMs - packet.arrivalMs > kBunchMs) {
                gap.allPlaces = true;
                break;
            }
        }
        if (lost > kMaxLostPackets) {
            lostBefore(packet.start, gap.frames);
            continue;
        }
        return gap;
    }
    return std::nullopt;
}

void AudioArrivals::lostBefore(int64_t at, int frames) {
    const double lostMs = frames * 1000.0 / rate_;
    for (Packet& packet : packets_) {
        if (packet.start >= at) packet.latenessMs -= lostMs;
    }
    receivedFrames_ += frames;
}

void AudioArrivals::played(int64_t frame) {
    while (packets_.size() > kEvidenceBefore &&
           packets_[kEvidenceBefore].start + packets_[kEvidenceBefore].frames <= frame) {
        packets_.pop_front();
    }
}

}  // namespace qn::guest
