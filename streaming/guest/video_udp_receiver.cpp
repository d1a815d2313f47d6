#include "streaming/guest/video_udp_receiver.h"

#include <functional>

#include "platform/thread_priority.h"
#include "streaming/guest/frame_reassembly.h"
#include "streaming/guest/guest_log.h"
#include "streaming/guest/link_watch.h"
#include "streaming/guest/stream_sockets.h"
#include "streaming/net/video_messages.h"
#include "streaming/net/wrapping_count.h"

namespace qn::guest {

namespace {

// The reason the receiver stops with, also what tells that the network never brought a picture
// whole.
constexpr const char* kNoWholeKeyframe = "no whole keyframe arrived";
// A host that answers none of three subscriptions (a second apart) is not there: on a lossy link
// one or two may be lost on the way there or back.
constexpr int64_t kNoAnswerMs = 2500;

// What the receiver has heard from the host so far.
struct HostAnswers {
    bool answered = false;  // the host answered a subscription, or pictures arrived
    bool logged = false;  // the first answer was written to the log
    bool awaited = false;  // a subscription went out and nothing answered it yet
    bool fragmentSeen = false;
    // For the reports: the bytes of the fragments received (wrapping), as sent and repaired, and
    // the newest fragment.
    uint32_t fragmentBytes = 0;
    uint32_t repairBytes = 0;
    bool newestSeen = false;
    uint32_t newestFrame = 0;
    uint16_t newestIndex = 0;
    // Of the frames whose fragments arrived as sent (not repaired), the fragments they were sent
    // in, those that arrived, and the frames: a link that loses at random still brings most of
    // them, one too slow for the picture drops what its queue does not hold.
    uint64_t framesFragments = 0;
    uint64_t firstFragments = 0;
    uint64_t framesSeen = 0;
    int64_t lastAnswerMs = 0;
    int64_t lastSubscriptionMs = 0;
    int64_t lastReportMs = 0;
};

// How often the host is told what arrived (QNVR): it judges the guest's link by it, in windows of
// half a second, and sees a guest that gets nothing whole.
constexpr int64_t kArrivalReportMs = 100;

// One datagram from the host: an answer to a subscription, or a fragment of a picture.
void takeDatagram(const uint8_t* data, size_t size, int64_t now, const std::string& host, HostAnswers& answers,
                  FrameReassembly& reassembly, const std::function<void(int64_t nowMs)>& onHeard) {
    const uint32_t tag = net::datagramTag(data, size);
    if ((tag == net::kVideoSubscribedTag || tag == net::kVideoFragmentTag) && onHeard) onHeard(now);
    if (tag == net::kVideoSubscribedTag) {
        if (!answers.logged) log("UDP video: host answered from " + host);
        answers.logged = true;
        answers.answered = true;
        answers.lastAnswerMs = now;
        // Subscriptions go out a second apart, far longer than any round trip that repair can
        // use, so the answer is to the latest one.
        if (answers.awaited) reassembly.noteRoundTrip(now - answers.lastSubscriptionMs);
        answers.awaited = false;
    } else if (tag == net::kVideoFragmentTag) {
        if (const auto fragment = net::readVideoFragment(data, size)) {
            // Pictures that arrive show the path works as well as an answer does: on a lossy
            // link a few answers in a row may be lost while the pictures flow.
            answers.answered = true;
            (fragment->repair() ? answers.repairBytes : answers.fragmentBytes) += static_cast<uint32_t>(size);
            // A repair is of a frame sent before: it says nothing of how far the picture came.
            const auto ahead = net::wrappedDistance(fragment->frameId, answers.newestFrame);
            if (!fragment->repair()) {
                ++answers.firstFragments;
                if (!answers.newestSeen || ahead > 0) {
                    answers.framesFragments += fragment->count;
                    ++answers.framesSeen;
                }
            }
            if (!fragment->repair() &&
                (!answers.newestSeen || ahead > 0 || (ahead == 0 && fragment->index > answers.newestIndex))) {
                answers.newestSeen = true;
                answers.newestFrame = fragment->frameId;
                answers.newestIndex = fragment->index;
            }
            answers.fragmentSeen = true;
            answers.lastAnswerMs = now;
            reassembly.onFragment(*fragment, now);
        }
    }
}

// Why the receiver gives up now, or "" while it goes on: its first whole picture is due
// wholePictureWithinMs after its start, besides the time a repair takes on its link.
std::string stopReason(const HostAnswers& answers, const FrameReassembly& reassembly, int64_t now, int64_t start,
                       int64_t wholePictureWithinMs, const std::string& host) {
    if (!answers.answered) return now - start > kNoAnswerMs ? "no answer from " + host : "";
    if (now - answers.lastAnswerMs > 3000) return "the host stopped answering";
    if (reassembly.counters().delivered == 0 && now - start > wholePictureWithinMs + reassembly.repairWindowMs()) {
        return kNoWholeKeyframe;
    }
    return "";
}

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
    // Every datagram to the host carries the device's key: the host tells them from forged ones by it.
    auto send = [&socket, this](const uint8_t* data, size_t size) {
        const std::vector<uint8_t> datagram = withKeyTrailer(key, data, size);
        platform::sendDatagram(socket, datagram.data(), datagram.size());
    };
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
    bool subscribed = false;
    HostAnswers answers;
    SlowLinkWatch linkWatch;
    while (running && reason.empty()) {
        int64_t now = clock_.nowMs();
        if (subscribeNow.exchange(false) || !subscribed || now - answers.lastSubscriptionMs > 999) {
            const auto subscription = net::makeVideoSubscription(udpInUse);
            send(subscription.data(), subscription.size());
            subscribed = true;
            answers.awaited = true;
            answers.lastSubscriptionMs = now;
        }
        if (keyframeWanted.exchange(false)) reassembly.requestKeyframe(now);
        if (now - answers.lastReportMs >= kArrivalReportMs) {
            const auto report = net::makeArrivalReport({answers.fragmentBytes, answers.repairBytes,
                                                        static_cast<uint32_t>(reassembly.counters().delivered),
                                                        answers.newestFrame, answers.newestIndex});
            send(report.data(), report.size());
            answers.lastReportMs = now;
        }

        if (platform::waitReadable(socket, 4)) {
            const long n = platform::receiveDatagram(socket, buffer.data(), buffer.size());
            if (n > 0) {
                takeDatagram(buffer.data(), static_cast<size_t>(n), clock_.nowMs(), host_, answers, reassembly, onHeard);
            }
        }
        now = clock_.nowMs();
        reassembly.maintain(now);
        burstAllowance = reassembly.slowRepair() ? static_cast<int>(reassembly.repairWindowMs() * 60 / 1000) : 0;
        const FragmentsSeen fragments{answers.framesFragments, answers.firstFragments, answers.framesSeen};
        if (answers.fragmentSeen &&
            linkWatch.update(now, reassembly.newestFrameId(), reassembly.counters().delivered, fragments)) {
            log(linkWatch.slow() ? "UDP video: most pictures are lost on the way; the network is too slow"
                                 : "UDP video: the pictures arrive again");
            if (onSlowLink) onSlowLink(linkWatch.slow());
        }
        reason = stopReason(answers, reassembly, now, start, wholePictureWithinMs, host_);
    }
    // Pictures that arrive but never whole: the network cannot carry them.
    if (reason == kNoWholeKeyframe && answers.fragmentSeen && !linkWatch.slow() && onSlowLink) {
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
