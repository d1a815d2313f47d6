#pragma once
// VideoPipeline: the one meeting point of the picture's sources (the UDP receiver, the TCP video
// connection, the relay). It decides which source feeds the picture, keeps a short queue, drops
// backlog, waits for keyframes, asks the host for keyframes, restarts UDP video after a failure and
// runs the decode thread that hands each message to the frame handler. One per stream, owned by
// the session.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "streaming/guest/guest_clock.h"
#include "streaming/guest/stream_key.h"
#include "streaming/guest/stream_sockets.h"

namespace qn::guest {

class H264Decoder;
class VideoUdpReceiver;
struct GuestApp;

// Messages queued before the decode thread drops them and asks for a keyframe: a few pictures
// once it keeps up, a second of them while it starts.
inline constexpr size_t kMostQueued = 7;
inline constexpr size_t kStartBacklog = 60;

// After a UDP receiver stops, the picture goes on over TCP or the relay and UDP is tried again:
// 3 s after it was in use, else as udpRetryDelayMs says. A try after the first gets 2 s to bring a
// whole picture (the first, at the join, 4 s).
inline constexpr int64_t kUdpRetryAfterUseMs = 3000;
inline constexpr int64_t kRetryWholePictureWithinMs = 2000;

struct VideoPipeline {
    VideoPipeline() = default;
    ~VideoPipeline();
    VideoPipeline(const VideoPipeline&) = delete;
    VideoPipeline& operator=(const VideoPipeline&) = delete;

    // Filled by the session before start.
    std::function<void(H264Decoder&, std::vector<uint8_t>&)> onFrame;
    std::function<void()> requestKeyframeViaRelay;  // relay sessions only
    std::function<void(bool)> onUdpVideo;           // relay sessions only
    // Told true when the network stops bringing most of the UDP picture, false when it does again
    // (link_watch.h) or a UDP picture arrives whole after none did; on a receiver's thread.
    std::function<void(bool slow)> onSlowLink;
    // Told whenever anything comes from the host over the picture's paths (a picture, a fragment,
    // an answer), with the time; on the receiving thread.
    std::function<void(int64_t nowMs)> onHeard;
    // Called by the decode thread at each of its turns, at least five times a second.
    std::function<void()> onTurn;
    std::string host;                               // direct sessions: for the one-off keyframe datagram
    uint16_t udpPort = kVideoDatagramPort;
    // The key the datagrams to the host carry (null: none); it outlives the pipeline.
    const StreamKey* key = nullptr;
    GuestClock clock = steadyGuestClock();

    // Sets running and starts the decode thread.
    void start();
    // Starts a UDP receiver for the host unless one is current or the pipeline is not running.
    void startUdp(const std::string& udpHost) QN_EXCLUDES(mutex);
    // Offers one whole QNV1 message from a receiver, or from TCP or the relay (source null).
    void pushFrame(std::vector<uint8_t>&& message, VideoUdpReceiver* source) QN_EXCLUDES(mutex);
    // Asks the host for a keyframe over the path in use.
    void requestKeyframe() QN_EXCLUDES(mutex);
    // A receiver stopped by itself (its thread).
    void onUdpStopped(VideoUdpReceiver& receiver, const std::string& reason) QN_EXCLUDES(mutex);
    // Stops the decode thread and every receiver.
    void stop() QN_EXCLUDES(mutex);

    Mutex mutex;
    std::condition_variable wake;
    std::deque<std::vector<uint8_t>> queue QN_GUARDED_BY(mutex);
    std::vector<std::shared_ptr<VideoUdpReceiver>> receivers QN_GUARDED_BY(mutex);
    VideoUdpReceiver* udp QN_GUARDED_BY(mutex) = nullptr;
    std::string udpHost QN_GUARDED_BY(mutex);
    bool udpActive QN_GUARDED_BY(mutex) = false;
    bool waitingForKeyframe QN_GUARDED_BY(mutex) = false;
    // The decode thread emptied the queue once. Until then what queues up waits for the decoder's
    // start (its first keyframe takes many times a picture's time), which the decoder soon makes
    // up: it is kept up to kStartBacklog, not dropped for a keyframe round trip.
    bool caughtUp QN_GUARDED_BY(mutex) = false;
    // UDP tries in a row that never brought a whole picture; the next try's time (0: none due).
    int udpFailures QN_GUARDED_BY(mutex) = 0;
    int64_t udpRestartAtMs QN_GUARDED_BY(mutex) = 0;

    std::thread decodeThread;
    std::atomic<bool> running{false};
    std::atomic<int64_t> lastKeyframeRequestMs{0};
    std::atomic<bool> keyframeRequested{false};

private:
    void decodeLoop() QN_EXCLUDES(mutex);
};

// The TCP picture connection of a direct session: connects to the host's video port (25 tries,
// 200 ms apart), reads whole QNV1 messages and pushes them into the pipeline until the session
// stops or the connection ends; the end of the connection (or the host's end-of-stream marker)
// ends the session.
void runTcpVideo(GuestApp& app, const std::string& host, uint16_t videoPort, VideoPipeline& pipeline);

}  // namespace qn::guest
