#pragma once
// The picture's bit rate on the local network. The encoder makes one stream for every viewer; a
// guest whose network cannot carry it loses fragments, which it asks for again (QNVN), or, on TCP,
// falls behind. What the guests ask for again is counted against what was sent to them, and while
// one loses too much the rate is cut, as the relay does for its guests; after a quiet while it is
// raised again, step by step, up to the rate the user chose.
#include <cstdint>
#include <vector>

namespace qn::host {

// A period's loss above this share of the fragments sent to one subscriber cuts the rate.
inline constexpr double kCutLossShare = 0.05;
inline constexpr int64_t kLinkRatePeriodMs = 500;
inline constexpr uint64_t kLeastFragmentsJudged = 30;  // fewer sent in a period say nothing
inline constexpr int64_t kLinkRaiseQuietMs = 5000;

// What one UDP subscriber lost of what it was sent in the current period.
struct FragmentLoss {
    uint64_t sent = 0;
    // Fragments asked for again, each counted once, and only those the subscriber was really sent
    // and that a subscriber of a seated device asked for (repair_record.h): anyone can send a
    // repair request in a subscriber's name.
    uint64_t asked = 0;
};

enum class RateStep { Hold, Cut, Raise };

// When the rate was last changed and the period under way.
struct LinkRate {
    int64_t periodStartMs = -1;
    int64_t lastCutMs = -1;
    int64_t lastChangeMs = 0;
    bool fellBehind = false;  // a TCP viewer's queue overflowed in this period

    // Whether the period under way is over; the first call starts one. Asked at each picture sent,
    // so that the subscribers' losses are gathered for judge only once a period.
    bool periodOver(int64_t nowMs);
    // Once a period is over, what the subscribers' losses (which it resets) and the TCP viewers ask
    // of the rate. A raise only while the rate is held below the user's.
    RateStep judge(const std::vector<FragmentLoss*>& losses, bool capped, int64_t nowMs);
};

}  // namespace qn::host
