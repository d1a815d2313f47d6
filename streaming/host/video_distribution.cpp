#include "streaming/host/video_distribution.h"

#include <random>
#include <set>
#include <string>

#include "foundation/ids.h"
#include "streaming/host/audio_distribution.h"
#include "streaming/host/device_rights.h"
#include "streaming/host/host_record.h"
#include "streaming/host/capture_rules.h"
#include "streaming/host/host_sockets.h"
#include "streaming/host/media_sender.h"
#include "streaming/host/relay/relay_fanout.h"
#include "streaming/host/service_threads.h"
#include "streaming/host/stream_limits.h"
#include "streaming/host/subscriber_places.h"
#include "streaming/net/datagram_tag.h"
#include "streaming/net/video_messages.h"

namespace qn::host {

namespace {

void keepForRepair(Host& host, uint32_t frameId, const std::vector<std::vector<uint8_t>>& fragments)
    QN_REQUIRES(host.clientsMutex) {
    host.frameHistory[frameId] = fragments;
    host.frameHistoryOrder.push_back(frameId);
    if (host.frameHistoryOrder.size() > kFrameHistoryLength) {
        host.frameHistory.erase(host.frameHistoryOrder.front());
        host.frameHistoryOrder.pop_front();
    }
}

// A subscription that is its device's own as far as the host can tell keeps its place against
// newer ones from its address (subscriber_places.h).
bool keepsPlace(const VideoSubscriber& subscriber, int64_t nowMs) {
    return !subscriber.record.lying() && nowMs - subscriber.lastSeenMs < kPlaceRenewalMs &&
           (subscriber.record.proven() || nowMs - subscriber.sinceMs >= kSettledMs);
}

void subscribe(Host& host, const uint8_t* data, size_t size, const platform::SocketAddress& from, int64_t nowMs,
               const std::string& arrivedAt) {
    // Only a device that started its stream from this address may receive the picture: anyone
    // else could point the host's picture at a third party.
    if (!admitMediaPeer(host, from.ip)) return;
    size_t places = 0;
    {
        MutexLock lock(host.stateMutex);
        places = mediaReceiversAt(host, from.ip);
    }
    const bool pauseTcp = net::readVideoSubscription(data, size).value_or(false);
    bool added = false;
    bool flagChanged = false;
    bool resumeTcp = false;
    {
        MutexLock lock(host.clientsMutex);
        const std::string key = addressKey(from);
        auto found = host.videoSubscribers.find(key);
        if (found == host.videoSubscribers.end()) {
            std::vector<VideoSubscriber> removed;
            const bool room = makeRoom(
                host.videoSubscribers, from.ip, places,
                [nowMs](const VideoSubscriber& subscriber) { return keepsPlace(subscriber, nowMs); }, removed);
            for (const VideoSubscriber& gone : removed) resumeTcp = resumeTcp || gone.pausesTcp();
            // Turned away unanswered: the address's device takes its picture at another port.
            if (!room) return;
            host.videoSubscribers.emplace(
                key, VideoSubscriber{from, from.ip, nowMs, pauseTcp, nowMs, arrivedAt, {}, {}});
            added = true;
        } else {
            flagChanged = found->second.pauseTcp != pauseTcp;
            resumeTcp = found->second.pausesTcp() && !pauseTcp;
            found->second.lastSeenMs = nowMs;
            found->second.pauseTcp = pauseTcp;
            found->second.localIp = arrivedAt;
        }
    }
    const auto answer = net::tagOnlyMessage(net::kVideoSubscribedTag);
    platform::sendTo(host.videoUdpSocket, answer.data(), answer.size(), from, arrivedAt);
    if (added || flagChanged || resumeTcp) host.requestKeyframeAt(nowMs);
    if (added) host.postStatus("A viewer subscribed to video over UDP.");
}

void repair(Host& host, const uint8_t* data, size_t size, const platform::SocketAddress& from) {
    const std::optional<net::RepairRequest> request = net::readRepairRequest(data, size);
    if (!request) return;
    // Only what a seated device's subscriber lost counts toward the rate.
    bool seated = false;
    {
        MutexLock lock(host.stateMutex);
        seated = seatedAt(host, from.ip);
    }
    platform::SocketAddress to;
    std::string fromIp;
    std::vector<std::vector<uint8_t>> resend;
    {
        MutexLock lock(host.clientsMutex);
        auto subscriber = host.videoSubscribers.find(addressKey(from));
        if (subscriber == host.videoSubscribers.end()) return;
        to = subscriber->second.address;
        fromIp = subscriber->second.localIp;
        auto frame = host.frameHistory.find(request->frameId);
        std::vector<size_t> sizes;
        if (frame != host.frameHistory.end()) {
            for (const std::vector<uint8_t>& fragment : frame->second) sizes.push_back(fragment.size());
        }
        const RepairRecord::Verdict verdict = subscriber->second.record.ask(*request, sizes);
        if (seated) subscriber->second.loss.asked += verdict.lost;
        for (uint16_t index : verdict.resend) resend.push_back(frame->second[index]);
    }
    for (std::vector<uint8_t>& fragment : resend) {
        const std::vector<uint8_t> marked = net::asRepairFragment(std::move(fragment));
        platform::sendTo(host.videoUdpSocket, marked.data(), marked.size(), to, fromIp);
    }
}

// The subscriber leaves: it said so, or its port answered "unreachable".
void leave(Host& host, const platform::SocketAddress& from, int64_t nowMs) {
    bool pausedTcp = false;
    {
        MutexLock lock(host.clientsMutex);
        auto found = host.videoSubscribers.find(addressKey(from));
        if (found == host.videoSubscribers.end()) return;
        pausedTcp = found->second.pausesTcp();
        host.videoSubscribers.erase(found);
    }
    // Its TCP connection takes the picture again and starts at a keyframe.
    if (pausedTcp) host.requestKeyframeAt(nowMs);
}

// The fragments held back from subscribers as probes that nobody asked for in time follow now.
void followProbes(Host& host, int64_t nowMs) {
    struct Due {
        platform::SocketAddress to;
        std::string fromIp;
        std::vector<uint8_t> fragment;
    };
    std::vector<Due> due;
    {
        MutexLock lock(host.clientsMutex);
        for (auto& [key, subscriber] : host.videoSubscribers) {
            const auto probe = subscriber.record.dueProbe(nowMs);
            if (!probe) continue;
            const auto frame = host.frameHistory.find(probe->first);
            if (frame == host.frameHistory.end() || probe->second >= frame->second.size()) continue;
            due.push_back({subscriber.address, subscriber.localIp, frame->second[probe->second]});
        }
    }
    for (const Due& d : due) {
        platform::sendTo(host.videoUdpSocket, d.fragment.data(), d.fragment.size(), d.to, d.fromIp);
    }
}

// Which fragment of a frame of `count` fragments to hold back from the subscriber to probe its
// path (-1: none), noted with what it is sent.
int planFor(VideoSubscriber& subscriber, uint32_t frameId, const std::vector<std::vector<uint8_t>>& fragments,
            int64_t nowMs) {
    thread_local std::mt19937 random{std::random_device{}()};
    const auto count = static_cast<uint16_t>(fragments.size());
    const int heldBack = subscriber.record.probeIndex(count, subscriber.pauseTcp, random());
    size_t bytes = 0;
    for (const std::vector<uint8_t>& fragment : fragments) bytes += fragment.size();
    subscriber.record.sent(frameId, count, bytes, heldBack, nowMs);
    return heldBack;
}

}  // namespace

void distributeVideo(Host& host, const std::vector<uint8_t>& message, bool keyframe, int64_t nowMs) {
    // Nothing is sent under the viewers lock: the lock only decides who gets what. The datagrams go
    // out afterwards without waiting for room, and each TCP connection has a writer of its own,
    // so no guest's network holds up the picture, the sound or the answers of the others.
    struct Target {
        platform::SocketAddress address;
        std::string localIp;
        int heldBack = -1;  // the fragment kept back to probe its path
    };
    std::vector<Target> targets;
    std::vector<std::vector<uint8_t>> fragments;
    std::vector<std::shared_ptr<MediaSender>> stale;
    bool resumeTcp = false;
    bool fellBehind = false;
    bool keyframeTakenAtOnce = false;  // a viewer that lost pictures can take the next one now
    RateStep step = RateStep::Hold;
    MediaSender::Message shared;  // the copy the TCP writers share, made only when one takes it
    {
        MutexLock lock(host.clientsMutex);
        for (auto it = host.videoSubscribers.begin(); it != host.videoSubscribers.end();) {
            if (nowMs - it->second.lastSeenMs >= kVideoSubscriberLifetimeMs) {
                resumeTcp = resumeTcp || it->second.pausesTcp();
                it = host.videoSubscribers.erase(it);
            } else {
                ++it;
            }
        }
        expireAudioSubscribers(host, nowMs);

        std::set<std::string> pausedAddresses;
        if (!host.videoSubscribers.empty()) {
            const uint32_t frameId = host.nextFrameId++;
            fragments = net::fragmentVideoMessage(frameId, message.data(), message.size(), keyframe);
            for (auto& [key, subscriber] : host.videoSubscribers) {
                const int heldBack = planFor(subscriber, frameId, fragments, nowMs);
                targets.push_back({subscriber.address, subscriber.localIp, heldBack});
                subscriber.loss.sent += fragments.size();
                if (subscriber.pausesTcp()) pausedAddresses.insert(subscriber.ip);
            }
            keepForRepair(host, frameId, fragments);
        }

        for (auto it = host.videoViewers.begin(); it != host.videoViewers.end();) {
            VideoViewer& viewer = *it;
            if (pausedAddresses.count(viewer.address) != 0) {
                viewer.waitingForKeyframe = true;
            } else if (!viewer.waitingForKeyframe || keyframe) {
                const std::shared_ptr<MediaSender> sender = senderFor(host, viewer.socket, MediaSender::Kind::Picture);
                if (!shared) shared = std::make_shared<const std::vector<uint8_t>>(message);
                const MediaSender::Offer offered = sender->offer(shared, keyframe);
                if (offered == MediaSender::Offer::Failed) {
                    // A failed, closed or long stalled connection is dropped; the socket closes
                    // with its last holder.
                    viewer.socket->shutdown();
                    it = host.videoViewers.erase(it);
                    continue;
                }
                fellBehind = fellBehind || offered == MediaSender::Offer::Overflowed;
                keyframeTakenAtOnce = keyframeTakenAtOnce || sender->readyForKeyframe();
                viewer.waitingForKeyframe = false;
            }
            ++it;
        }
        stale = takeStaleSenders(host);

        host.linkRate.fellBehind = host.linkRate.fellBehind || fellBehind;
        if (host.linkRate.periodOver(nowMs)) {
            std::vector<FragmentLoss*> losses;
            for (auto& [key, subscriber] : host.videoSubscribers) losses.push_back(&subscriber.loss);
            step = host.linkRate.judge(losses, linkBitrateCap.load() > 0, nowMs);
        }
    }
    for (const Target& target : targets) {
        for (size_t i = 0; i < fragments.size(); ++i) {
            if (static_cast<int>(i) == target.heldBack) continue;
            platform::sendTo(host.videoUdpSocket, fragments[i].data(), fragments[i].size(), target.address,
                             target.localIp);
        }
    }
    if (step == RateStep::Cut) {
        linkBitrateCap.store(cutRelayBitrate(streamBitrate()));
    } else if (step == RateStep::Raise) {
        const int32_t raised = raisedRelayBitrate(linkBitrateCap.load(), targetBitrate.load());
        linkBitrateCap.store(raised >= targetBitrate.load() ? 0 : raised);
    }
    // A viewer that fell behind starts again at a keyframe, once it has room for one.
    if (resumeTcp || keyframeTakenAtOnce) host.requestKeyframeAt(nowMs);
}

void handleVideoDatagram(Host& host, const uint8_t* data, size_t size, const platform::SocketAddress& from,
                         int64_t nowMs, const std::string& arrivedAt) {
    switch (net::datagramTag(data, size)) {
    case net::kVideoSubscribeTag:
        subscribe(host, data, size, from, nowMs, arrivedAt);
        break;
    case net::kVideoRepairTag:
        repair(host, data, size, from);
        break;
    case net::kKeyframeRequestTag:
        // A keyframe costs every viewer bandwidth: only a peer that may watch can ask for one.
        if (admitMediaPeer(host, from.ip)) host.requestKeyframeAt(nowMs);
        break;
    case net::kVideoLeaveTag:
        leave(host, from, nowMs);
        break;
    default:
        break;
    }
}

void videoUdpThread(Host& host) {
    // A repair or a held-back fragment that waits for this thread delays its whole picture.
    raiseStreamThread(platform::ThreadWork::Picture);
    platform::reportUnreachable(host.videoUdpSocket);
    // Held-back fragments follow within a few hundredths of a second of being due.
    platform::setReceiveTimeout(host.videoUdpSocket, static_cast<int>(kProbeFollowMs / 2));
    // One byte more than the largest datagram taken, so a longer one shows as too long.
    uint8_t buffer[2049];
    while (host.running.load()) {
        platform::SocketAddress from;
        std::string arrivedAt;
        const long size = platform::receiveFrom(host.videoUdpSocket, buffer, sizeof buffer, &from, &arrivedAt);
        const int64_t nowMs = steadyMilliseconds();
        // A port that is closed is no viewer's: a forged subscription's usually is.
        for (const platform::SocketAddress& gone : platform::takeUnreachable(host.videoUdpSocket)) {
            leave(host, gone, nowMs);
        }
        followProbes(host, nowMs);
        if (size < 4 || size > 2048) continue;
        handleVideoDatagram(host, buffer, static_cast<size_t>(size), from, nowMs, arrivedAt);
    }
}

}  // namespace qn::host
