#include "streaming/guest/video_udp_receiver.h"

#include "platform/thread_priority.h"
#include "streaming/guest/frame_reassembly.h"
#include "streaming/guest/guest_log.h"
#include "streaming/guest/link_watch.h"
#include "streaming/guest/stream_sockets.h"
#include "streaming/net/video_messages.h"

namespace qn::guest {

namespace {

// The reason the receiver stops with, also what tells that the network never brought a picture
// whole.
constexpr const char* kNoWholeKeyframe = "no whole keyframe arrived";
// A host that answers none of three subscriptions (a second apart) is not there: on a lossy link
// one or two may be lost on the way there or back.
constexpr int64_t kNoAnswerMs = 2500;

}  // namespace

VideoUdpReceiver::VideoUdpReceiver(std::string host, uint16_t port, FrameCallable onFrame, StatusCallable onStopped,
                                   GuestClock clock)
    : host_(std::move(host)), port_(port), onFrame_(std::move(onFrame)), onStopped_(std::move(onStopped)),
      clock_(std::move(clock)) {}

VideoUdpReceiver::~VideoUdpReceiver() { stop(); }

void VideoUdpReceiver::start() {
    running = true;
    thread_ = std::thread([this] { run(); });
}

void VideoUdpReceiver::stop() {
    running = false;
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void VideoUdpReceiver::run() {
    // A fragment that waits for this thread delays its whole picture.
    raiseStreamThread(platform::ThreadWork::Picture);
    platform::Socket socket = openUdp(host_, port_);
    if (!socket.valid()) {
        const bool wasRunning = running.exchange(false);
        if (wasRunning && onStopped_) onStopped_(*this, "could not open a UDP video socket to " + host_);
        return;
    }
    auto send = [&socket](const uint8_t* data, size_t size) { platform::sendDatagram(socket, data, size); };
    FrameReassembly reassembly({
        [&send](const std::vector<uint8_t>& datagram) { send(datagram.data(), datagram.size()); },
        [this](std::vector<uint8_t>&& message, bool keyframe) {
            if (onFrame_) onFrame_(*this, std::move(message), keyframe);
        },
        [](const std::string& line) { log(line); },
    });
    log("UDP video: subscribing to " + host_ + ":" + std::to_string(port_));
    std::vector<uint8_t> buffer(2048);
    const int64_t start = clock_.nowMs();
    std::string reason;
    bool answered = false, subscribed = false, answerLogged = false;
    bool answerAwaited = false;  // a subscription went out and nothing answered it yet
    int64_t lastAnswer = 0, lastSubscription = 0;
    SlowLinkWatch linkWatch;
    bool fragmentSeen = false;
    while (running && reason.empty()) {
        int64_t now = clock_.nowMs();
        if (subscribeNow.exchange(false) || !subscribed || now - lastSubscription > 999) {
            const auto subscription = net::makeVideoSubscription(udpInUse);
            send(subscription.data(), subscription.size());
            subscribed = true;
            answerAwaited = true;
            lastSubscription = now;
        }
        if (keyframeWanted.exchange(false)) reassembly.requestKeyframe(now);

        if (platform::waitReadable(socket, 4)) {
            const long n = platform::receiveDatagram(socket, buffer.data(), buffer.size());
            now = clock_.nowMs();
            const uint32_t tag = n > 0 ? net::datagramTag(buffer.data(), static_cast<size_t>(n)) : 0;
            if ((tag == net::kVideoSubscribedTag || tag == net::kVideoFragmentTag) && onHeard) onHeard(now);
            if (tag == net::kVideoSubscribedTag) {
                if (!answerLogged) log("UDP video: host answered from " + host_);
                answerLogged = true;
                answered = true;
                lastAnswer = now;
                // Subscriptions go out a second apart, far longer than any round trip that
                // repair can use, so the answer is to the latest one.
                if (answerAwaited) reassembly.noteRoundTrip(now - lastSubscription);
                answerAwaited = false;
            } else if (tag == net::kVideoFragmentTag) {
                if (const auto fragment = net::readVideoFragment(buffer.data(), static_cast<size_t>(n))) {
                    // Pictures that arrive show the path works as well as an answer does: on a
                    // lossy link a few answers in a row may be lost while the pictures flow.
                    answered = true;
                    fragmentSeen = true;
                    lastAnswer = now;
                    reassembly.onFragment(*fragment, now);
                }
            }
        }
        now = clock_.nowMs();
        reassembly.maintain(now);
        burstAllowance = reassembly.slowRepair() ? static_cast<int>(reassembly.repairWindowMs() * 60 / 1000) : 0;
        if (fragmentSeen && linkWatch.update(now, reassembly.newestFrameId(), reassembly.counters().delivered)) {
            log(linkWatch.slow() ? "UDP video: most pictures are lost on the way; the network is too slow"
                                 : "UDP video: the pictures arrive again");
            if (onSlowLink) onSlowLink(linkWatch.slow());
        }
        if (!answered) {
            if (now - start > kNoAnswerMs) reason = "no answer from " + host_;
        } else if (now - lastAnswer > 3000) {
            reason = "the host stopped answering";
        } else if (reassembly.counters().delivered == 0 &&
                   now - start > wholePictureWithinMs + reassembly.repairWindowMs()) {
            reason = kNoWholeKeyframe;
        }
    }
    // Pictures that arrive but never whole: the network cannot carry them.
    if (reason == kNoWholeKeyframe && fragmentSeen && !linkWatch.slow() && onSlowLink) {
        log("UDP video: pictures arrive, but never whole; the network is too slow");
        onSlowLink(true);
    }
    const auto leave = net::tagOnlyMessage(net::kVideoLeaveTag);
    send(leave.data(), leave.size());
    socket.close();
    log(reassembly.statsLine("stopped"));
    const bool wasRunning = running.exchange(false);
    if (wasRunning && !reason.empty() && onStopped_) onStopped_(*this, reason);
}

}  // namespace qn::guest
