#pragma once
// AudioArrivals: where each sound packet sits in the jitter buffer and when it arrived, to tell a
// packet that never came from one that is only late. Sound packets carry no number; what gives a
// lost one away is time. The host sends its sound as it records it, so a packet's arrival time
// minus the sound received before it (its "lateness") can only grow by delay on the way, and the
// least lateness of a few packets in a row is the way's own. A late packet raises its own lateness
// and the packets after it, which arrive in a bunch, bring it down again; a lost one raises the
// lateness of every packet after it by its length for good. So at the start of a packet, the least
// lateness of the packets from there on, less the least of those just before, is the sound lost
// in between. It is judged as late as possible, when playback reaches the packet, with every
// packet that arrived meanwhile as evidence.
//
// Time alone cannot settle it: a host that records in pieces of several packets sends each piece
// at once, so where within such a bunch a packet was lost (or whether the packet before the rise
// waited for a mate that was lost) does not show, and a host held up for a while makes a few
// packets in a row late. So the gap names every packet start the sound may be missing before, and
// the player looks at the sound itself: where a packet is missing, the wave jumps.
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace qn::guest {

class AudioArrivals {
public:
    // Forgets everything; `rate` is the sound's frames per second.
    void reset(int rate);
    // A packet of `frames` frames, written to the buffer at frame `start` (counted from the reset),
    // arrived at `nowMs`.
    void arrived(int64_t start, int frames, int64_t nowMs);
    struct Gap {
        int frames = 0;  // how much was lost, in whole packets
        // The packet starts it may have been lost before, earliest first: the first packet whose
        // lateness rose, those that arrived in the same bunch after it and the one after them.
        std::vector<int64_t> places;
        // The packet after the bunch arrived, so no place is missing from the list.
        bool allPlaces = false;
    };
    // The first packet that starts after `from` and at or before `to` and follows lost sound; each
    // packet is judged once. Nothing when none does, or when more than kMaxLostPackets were lost
    // (a pause of the host that the buffer's own refill covers; its packets count as lost).
    std::optional<Gap> findGap(int64_t from, int64_t to);
    // The gap's sound was lost before the packet that starts at `at`: from there on it counts as
    // received, so the packets after it are not taken for late ones.
    void lostBefore(int64_t at, int frames);
    // Packets that end at or before `frame` were played or dropped; a few stay as the evidence
    // before the next packets.
    void played(int64_t frame);

    static constexpr int kMaxLostPackets = 10;

private:
    struct Packet {
        int64_t start = 0;
        int frames = 0;
        int64_t arrivalMs = 0;
        double latenessMs = 0;
        bool judged = false;
    };
    int rate_ = 48000;
    int64_t receivedFrames_ = 0;  // with the sound found lost
    std::deque<Packet> packets_;
};

}  // namespace qn::guest
