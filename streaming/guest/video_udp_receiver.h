#pragma once
// VideoUdpReceiver: the host's picture over UDP, the preferred path on a shared network. It
// subscribes to the host's video datagram port (QNVS, about once a second), puts the fragments back
// together (FrameReassembly) and hands whole frames, in frame order, to the VideoPipeline. The path
// is judged by what arrives: the host's answers to the subscriptions and its pictures both show it
// is there, and the answers' round trip sizes the repair. The host is told ten times a second what
// arrived (QNVR), by which it judges the link. When the host stays silent, falls silent
// or no whole keyframe arrives in time, it stops by itself and tells the pipeline why, which then
// falls back to TCP or the relay. One thread per receiver.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "streaming/guest/guest_clock.h"
#include "streaming/guest/stream_key.h"

namespace qn::guest {

class VideoUdpReceiver {
public:
    using FrameCallable = std::function<void(VideoUdpReceiver&, std::vector<uint8_t>&& message, bool keyframe)>;
    using StatusCallable = std::function<void(VideoUdpReceiver&, const std::string& reason)>;

    VideoUdpReceiver(std::string host, uint16_t port, FrameCallable onFrame, StatusCallable onStopped,
                     GuestClock clock = steadyGuestClock());
    // Stops and waits for the thread when it still runs.
    ~VideoUdpReceiver();
    VideoUdpReceiver(const VideoUdpReceiver&) = delete;
    VideoUdpReceiver& operator=(const VideoUdpReceiver&) = delete;

    // Sets running and starts the thread.
    void start();
    // Clears running and waits for the thread (unless called on it). A receiver stopped this way
    // does not report a reason.
    void stop();

    const std::string& host() const { return host_; }

    std::atomic<bool> running{false};
    // Set by the pipeline once it takes its picture from here; sent in every subscription.
    std::atomic<bool> udpInUse{false};
    // Send a subscription at the next turn.
    std::atomic<bool> subscribeNow{false};
    // Send a keyframe request at the next turn (at most one per 100 ms).
    std::atomic<bool> keyframeWanted{false};
    // Pictures the pipeline may queue from here before it calls them a backlog: over a link with a
    // long round trip a repaired frame releases the frames held behind it all at once, which the
    // decoder soon makes up; 0 while repair takes no longer than on a LAN. Set by the thread.
    std::atomic<int> burstAllowance{0};
    // Set before start: told true when the network stops bringing most of the host's pictures, and
    // false once it brings them again (link_watch.h). Called on the receiver's thread.
    std::function<void(bool slow)> onSlowLink;
    // Set before start: told with the time whenever a datagram of the host's arrives (an answer or
    // a fragment). Called on the receiver's thread.
    std::function<void(int64_t nowMs)> onHeard;
    // Set before start: how long after its start the receiver waits for its first whole picture,
    // besides the time a repair takes on its link. At the join the host's encoder may only be starting; a later try finds it running, and a try
    // on a link that cannot carry the picture costs that link twice the picture while it lasts.
    int64_t wholePictureWithinMs = 4000;
    // Set before start: the key every datagram to the host carries (null: none); it outlives the
    // receiver.
    const StreamKey* key = nullptr;

private:
    void run();

    std::string host_;
    uint16_t port_;
    FrameCallable onFrame_;
    StatusCallable onStopped_;
    GuestClock clock_;
    std::thread thread_;
};

}  // namespace qn::guest
