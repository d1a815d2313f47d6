/*
 * Feeds one decoder from UDP, TCP or a relay, one source at a time. Receiving threads offer whole
 * messages to pushFrame, which filters them by source and keyframe and queues them; the decode
 * thread takes one per turn and also starts UDP again once the time set by onUdpStopped has come.
 * The mutex guards the queue and the choice of source, and is released before callbacks and joins,
 * because the pipeline's own methods take it. start() has to come before startUdp(), which does
 * nothing while the pipeline is not running.
 */
#include "streaming/guest/video_pipeline.h"

#include <algorithm>
#include <chrono>

#include "platform/thread_priority.h"
#include "streaming/guest/guest_app.h"
#include "streaming/guest/guest_log.h"
#include "streaming/guest/h264_decoder.h"
#include "streaming/guest/tcp_framing.h"
#include "streaming/guest/video_udp_receiver.h"
#include "streaming/net/video_messages.h"

namespace qn::guest {

VideoPipeline::~VideoPipeline() { stop(); }

void VideoPipeline::start() {
    running = true;
    decodeThread = std::thread([this] { decodeLoop(); });
}

void VideoPipeline::decodeLoop() {
    // The picture is what the player waits for: decoding runs above the computer's other work.
    raiseStreamThread(platform::ThreadWork::Picture);
    H264Decoder decoder;
    while (running) {
        std::vector<uint8_t> message;
        bool taken = false;
        std::string restartHost;
        {
            MutexLock lock(mutex);
            // The timeout keeps onTurn and the UDP restart check going when no picture arrives,
            // and bounds the delay if stop()'s notification is missed.
            lock.waitFor(wake, std::chrono::milliseconds(200),
                         [this]() QN_REQUIRES(mutex) { return !queue.empty() || !running; });
            if (udpRestartAtMs != 0 && clock.nowMs() >= udpRestartAtMs) {
                udpRestartAtMs = 0;
                restartHost = udpHost;
            }
            if (!queue.empty()) {
                message = std::move(queue.front());
                queue.pop_front();
                taken = true;
            }
        }
        // Called after the lock is released, since startUdp takes the mutex itself.
        if (!restartHost.empty()) startUdp(restartHost);
        if (onTurn) onTurn();
        if (taken && onFrame) onFrame(decoder, message);
        if (taken) {
            MutexLock lock(mutex);
            // Set only after onFrame has returned, so pictures that arrived during a slow first
            // decode still count as start-up backlog. Once true it stays true.
            caughtUp = caughtUp || queue.empty();
        }
    }
    decoder.close();
}

void VideoPipeline::startUdp(const std::string& address) {
    std::shared_ptr<VideoUdpReceiver> receiver;
    {
        MutexLock lock(mutex);
        if (udp || !running) return;
        udpHost = address;
        receiver = std::make_shared<VideoUdpReceiver>(
            address, udpPort,
            [this](VideoUdpReceiver& from, std::vector<uint8_t>&& message, bool) {
                pushFrame(std::move(message), &from);
            },
            [this](VideoUdpReceiver& from, const std::string& reason) { onUdpStopped(from, reason); }, clock);
        receiver->onSlowLink = [this](bool slow) {
            if (onSlowLink) onSlowLink(slow);
        };
        receiver->onHeard = [this](int64_t nowMs) {
            if (onHeard) onHeard(nowMs);
        };
        // Stopped receivers stay in the list until stop(), so a list that is not empty means this
        // is a retry.
        if (!receivers.empty()) receiver->wholePictureWithinMs = kRetryWholePictureWithinMs;
        receiver->key = key;
        udp = receiver.get();
        // The list keeps a stopped receiver alive: onUdpStopped runs on that receiver's own
        // thread, where destroying it would destroy a std::thread that is still joinable.
        receivers.push_back(receiver);
    }
    receiver->start();
}

void VideoPipeline::pushFrame(std::vector<uint8_t>&& message, VideoUdpReceiver* source) {
    if (message.size() <= 12) return;
    const bool keyframe = (message[8] & 0x01) != 0;
    bool switched = false;
    MutexLock lock(mutex);
    if (source) {
        if (source != udp) return;
        if (!udpActive) {
            // Until UDP brings a keyframe, the other source goes on feeding the decoder.
            if (!keyframe) return;
            udpActive = true;
            waitingForKeyframe = false;
            udpFailures = 0;
            queue.clear();
            switched = true;
        }
    } else if (udpActive) {
        return;
    }
    if (waitingForKeyframe) {
        if (!keyframe) return;
        waitingForKeyframe = false;
    }
    // The limit is tested before the push, so with 7 the queue can hold 8 and the ninth message
    // finds a backlog. A receiver with slow repair raises it: a 500 ms repair window gives 500 *
    // 60 / 1000 = 30.
    const size_t most = caughtUp ? std::max(kMostQueued, static_cast<size_t>(source ? source->burstAllowance.load() : 0))
                                 : kStartBacklog;
    if (queue.size() > most) {
        queue.clear();
        // A keyframe needs nothing from the dropped backlog, so it is queued at once and no
        // request goes out.
        if (!keyframe) {
            waitingForKeyframe = true;
            // requestKeyframe locks the mutex again, so it must be free here.
            lock.unlock();
            log("Video behind; dropped backlog, waiting for a keyframe");
            requestKeyframe();
            return;
        }
    }
    queue.push_back(std::move(message));
    wake.notify_one();
    VideoUdpReceiver* receiver = udp;
    lock.unlock();
    if (switched) {
        receiver->udpInUse = true;
        // Sends the new udpInUse value on the receiver's next turn instead of up to a second
        // later.
        receiver->subscribeNow = true;
        log("Video over direct UDP");
        if (onUdpVideo) onUdpVideo(true);
        // A whole picture came over UDP: the network carries the stream.
        if (onSlowLink) onSlowLink(false);
    }
}

void VideoPipeline::requestKeyframe() {
    {
        MutexLock lock(mutex);
        if (udpActive && udp) {
            // The receiver's thread takes and clears this flag, so several requests before its
            // next turn become one.
            udp->keyframeWanted = true;
            return;
        }
    }
    const int64_t now = clock.nowMs();
    // With requests at 0, 50 and 100 ms, the second is dropped and the third goes out.
    // keyframeRequested lets the first through whatever the clock reads.
    if (keyframeRequested && now - lastKeyframeRequestMs.load() <= 99) return;
    keyframeRequested = true;
    lastKeyframeRequestMs = now;
    if (requestKeyframeViaRelay) {
        requestKeyframeViaRelay();
        return;
    }
    {
        MutexLock lock(mutex);
        if (udp) {
            udp->keyframeWanted = true;
            return;
        }
    }
    if (host.empty()) return;
    platform::Socket socket = openUdp(host, udpPort);
    if (!socket.valid()) return;
    const auto tag = net::tagOnlyMessage(net::kKeyframeRequestTag);
    const std::vector<uint8_t> request = withKeyTrailer(key, tag.data(), tag.size());
    platform::sendDatagram(socket, request.data(), request.size());
}

void VideoPipeline::onUdpStopped(VideoUdpReceiver& receiver, const std::string& reason) {
    bool wasActive = false;
    int64_t retryMs = kUdpRetryAfterUseMs;
    {
        MutexLock lock(mutex);
        if (&receiver != udp) return;
        udp = nullptr;
        if (udpActive) {
            wasActive = true;
            udpActive = false;
            // The fallback source is joined mid-stream, and its pictures build on ones the decoder
            // was never given.
            waitingForKeyframe = true;
            udpFailures = 0;
        } else {
            // The count is read before it grows: failures in a row wait 2, 4, 8 and again 8 s, and
            // a try that was in use resets it.
            retryMs = udpRetryDelayMs(udpFailures);
            ++udpFailures;
        }
        udpRestartAtMs = clock.nowMs() + retryMs;
    }
    log("UDP video stopped (" + reason + "); using " + (requestKeyframeViaRelay ? "the relay" : "TCP") +
        ", UDP again in " + std::to_string(retryMs / 1000) + " s");
    if (wasActive) {
        if (onUdpVideo) onUdpVideo(false);
        requestKeyframe();
    }
}

void VideoPipeline::stop() {
    running = false;
    wake.notify_all();
    // A thread cannot join itself, so a call from the decode thread skips this.
    if (decodeThread.joinable() && decodeThread.get_id() != std::this_thread::get_id()) decodeThread.join();
    std::vector<std::shared_ptr<VideoUdpReceiver>> stopping;
    {
        MutexLock lock(mutex);
        udpActive = false;
        stopping.swap(receivers);
        udp = nullptr;
    }
    // Joins outside the lock: a receiver's thread may be waiting for the mutex in pushFrame or
    // onUdpStopped, and holding it here would deadlock.
    for (const auto& receiver : stopping) receiver->stop();
}

void runTcpVideo(GuestApp& app, const std::string& host, uint16_t videoPort, VideoPipeline& pipeline) {
    // A picture that waits for this thread is late on the screen.
    raiseStreamThread(platform::ThreadWork::Picture);
    const auto socket = connectStream(host, videoPort, app.stopRequested, app.clock);
    if (!socket) {
        app.setStatus("Could not open the video connection.");
        app.stopRequested = true;
        return;
    }
    app.videoSocket.hold(socket);
    if (app.stopRequested) app.videoSocket.end();  // Leave came while the connection was being made
    log("video connected");
    const ByteReader read = [&](uint8_t* into, size_t size) { return recvAll(*socket, into, size, app.stopRequested); };
    while (!app.stopRequested) {
        std::vector<uint8_t> message;
        const VideoStreamItem item = readVideoStreamMessage(read, message);
        // Counts as heard even when pushFrame then drops the message because UDP is active.
        if (item == VideoStreamItem::Message && pipeline.onHeard) pipeline.onHeard(app.clock.nowMs());
        if (item == VideoStreamItem::EndOfStream) {
            app.hostStopped = true;
            app.setStatus("The host stopped the stream.");
            app.stopRequested = true;
            break;
        }
        if (item == VideoStreamItem::Bad) log("bad video frame");
        if (item != VideoStreamItem::Message) break;
        pipeline.pushFrame(std::move(message), nullptr);
    }
    app.videoSocket.take();
    // Keeps the status already set when the stop was requested elsewhere or by the end-of-stream
    // marker.
    if (!app.stopRequested) {
        app.setStatus("Video connection closed.");
        app.stopRequested = true;
    }
}

}  // namespace qn::guest
