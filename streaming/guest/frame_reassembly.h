#pragma once
// The picture fragments of the UDP video path put back together: QNVU fragments in any order become
// whole QNV1 messages, handed on strictly in frame order. Gaps are repaired by asking the host for
// exactly the missing fragments (QNVN); when repair cannot keep up, or the stream jumps, the
// reassembly drops what it holds and waits for a whole keyframe, asking for one (QNVK) where that
// helps. One thread drives it (the UDP receiver's), with the time passed in.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "streaming/net/video_messages.h"

namespace qn::guest {

// The largest fragment count a valid message can have: 13 header bytes and an 8 MiB access unit in
// 1200-byte pieces. A fragment announcing more is refused before anything is sized by it.
inline constexpr uint16_t kMaxFragmentCount = 6991;

class FrameReassembly {
public:
    // Where the results go: datagrams for the host (QNVN, QNVK), whole messages with their keyframe
    // flag, log lines.
    struct Outputs {
        std::function<void(const std::vector<uint8_t>&)> send;
        std::function<void(std::vector<uint8_t>&& message, bool keyframe)> deliver;
        std::function<void(const std::string&)> log;
    };

    struct PartialFrame {
        uint32_t id = 0;
        int64_t lastArrival = 0;  // of its latest fragment; a placeholder's when it was made
        std::vector<std::vector<uint8_t>> fragments;  // empty: a placeholder (nothing of it seen yet)
        std::vector<bool> received;
        int receivedCount = 0;
        int highestIndex = -1;
        bool keyframe = false;
        bool resendAsked = false;
        int64_t lastResend = 0;

        bool placeholder() const { return fragments.empty(); }
        bool complete() const { return !fragments.empty() && receivedCount == static_cast<int>(fragments.size()); }
    };

    struct Counters {
        int delivered = 0;
        int resendRequests = 0;
        int resentStored = 0;
        int resentUnneeded = 0;
        int keyframeFallbacks = 0;
        int skipped = 0;
    };

    explicit FrameReassembly(Outputs outputs);

    // One QNVU (already read and checked).
    void onFragment(const net::VideoFragmentView& fragment, int64_t now);
    // The repair scan, the stall check and the overflow test or the prune; every receive turn while
    // any partial frame exists.
    void maintain(int64_t now);
    // A QNVK, unless one went out less than 100 ms ago.
    void requestKeyframe(int64_t now);
    // A measured round trip to the host. Repair waits for answers that take a round trip: how
    // long a missing fragment is asked for before a keyframe is asked instead, and how long a
    // request waits for its answer before it is repeated, follow the smoothed round trip (on a
    // LAN they stay at 120 ms and 25 ms).
    void noteRoundTrip(int64_t milliseconds);
    int64_t repairWindowMs() const;
    int64_t resendIntervalMs() const;
    // Whether a repair takes longer than on a LAN.
    bool slowRepair() const;

    // "UDP video <word>: frames=... skipped=..."
    std::string statsLine(const std::string& word) const;

    const Counters& counters() const { return counters_; }
    const std::unordered_map<uint32_t, PartialFrame>& frames() const { return frames_; }
    bool synced() const { return synced_; }
    bool waitingForKeyframe() const { return waitingForKeyframe_; }
    uint32_t nextFrameId() const { return nextFrameId_; }
    uint32_t newestFrameId() const { return newestFrameId_; }

private:
    void addPlaceholders(uint32_t after, uint32_t before, int64_t now);
    void deliverInOrder(int64_t now);
    void resynchronise(int64_t now);
    void deliver(uint32_t id);
    void repairScan(int64_t now);
    void dropAll();

    Outputs out_;
    std::unordered_map<uint32_t, PartialFrame> frames_;
    uint32_t nextFrameId_ = 0;
    uint32_t highestFrameId_ = 0;
    uint32_t newestFrameId_ = 0;
    bool synced_ = false;
    bool waitingForKeyframe_ = true;
    bool keyframeAsked_ = false;
    int64_t lastKeyframeRequest_ = 0;
    int64_t roundTripMs_ = -1;  // smoothed; -1 before the first measurement
    Counters counters_;
};

}  // namespace qn::guest
