#include "streaming/host/media/video_subscribers.h"

#include <algorithm>
#include <optional>
#include <random>
#include <string>

#include "foundation/ids.h"
#include "streaming/host/device_rights.h"
#include "streaming/host/host_sockets.h"
#include "streaming/host/media_keys.h"
#include "streaming/host/media/capture_rules.h"
#include "streaming/host/media/link_judging.h"
#include "streaming/host/media/repair_record.h"
#include "streaming/host/media/subscriber_places.h"
#include "streaming/host/stream_threads.h"
#include "streaming/net/datagram_tag.h"
#include "streaming/net/video_messages.h"

namespace qn::host {

namespace {

// A subscription without a key that is its device's own as far as the host can tell keeps its
// place against newer ones from its address (subscriber_places.h).
bool keepsPlace(const VideoSubscriber& subscriber, int64_t nowMs) {
    return nowMs - subscriber.lastSeenMs < kPlaceRenewalMs &&
           (subscriber.record.proven() || nowMs - subscriber.sinceMs >= kSettledMs);
}

// The link of the guest's TCP picture at the address where that takes the lower rendition; none
// otherwise.
const ReceiverLink* tcpOnLowerAt(Host& host, const std::string& ip) QN_REQUIRES(host.media.clientsMutex) {
    const auto viewer =
        std::find_if(host.media.videoViewers.begin(), host.media.videoViewers.end(), [&](const VideoViewer& v) {
            return v.address == ip && v.link.takes(Rendition::Low) && v.link.moving != Rendition::Full;
        });
    return viewer == host.media.videoViewers.end() ? nullptr : &viewer->link;
}

// The sender of a control datagram, as the keys of its address tell it (media_keys.h).
ControlSender senderOf(Host& host, const uint8_t* data, size_t size, const platform::SocketAddress& from) {
    MutexLock lock(host.stateMutex);
    return judgeControlSender(host, from.ip, data, size);
}

// What one subscription did to the table.
struct Subscribed {
    bool answered = false;  // it is in the table: answer it
    bool firstOfRun = false;  // a new one that starts a run of newcomers
    bool askKeyframe = false;
    bool resumeTcp = false;  // a subscription that had paused its address's TCP picture went or stopped
};

// Adds or renews the sender's subscription.
Subscribed placeSubscription(Host& host, const platform::SocketAddress& from, const ControlSender& sender,
                             bool pauseTcp, int64_t nowMs, const std::string& arrivedAt)
    QN_REQUIRES(host.media.clientsMutex) {
    Subscribed done;
    const std::string key = addressKey(from);
    auto found = host.media.videoSubscribers.find(key);
    if (found != host.media.videoSubscribers.end()) {
        if (!mayActOn(sender, found->second.keyOwner)) return done;
        if (!holdsPlace(found->second, sender)) {
            // Every receiver at its address is keyed now: one without a key has no place left.
            done.resumeTcp = found->second.pausesTcp();
            host.media.videoSubscribers.erase(found);
            return done;
        }
        if (found->second.keyOwner == sender.owner) {
            VideoSubscriber& subscriber = found->second;
            // Each change of a device's own asks for a keyframe; another's only when it resumes a
            // paused TCP picture, which starts at one.
            done.resumeTcp = subscriber.pausesTcp() && !pauseTcp;
            done.askKeyframe = done.resumeTcp || (subscriber.proven() && subscriber.pauseTcp != pauseTcp);
            subscriber.lastSeenMs = nowMs;
            subscriber.pauseTcp = pauseTcp;
            subscriber.localIp = arrivedAt;
            done.answered = true;
            return done;
        }
        // The receiver takes over the port of a subscription without its key: it starts afresh.
        done.resumeTcp = found->second.pausesTcp();
        host.media.videoSubscribers.erase(found);
    }
    std::vector<VideoSubscriber> removed;
    const bool room = makeRoom(
        host.media.videoSubscribers, from.ip, sender,
        [nowMs](const VideoSubscriber& subscriber) { return keepsPlace(subscriber, nowMs); }, removed);
    for (const VideoSubscriber& gone : removed) done.resumeTcp = done.resumeTcp || gone.pausesTcp();
    // Turned away unanswered: the address's device takes its picture at another port.
    if (!room) return done;
    VideoSubscriber& subscriber =
        host.media.videoSubscribers
            .emplace(key, VideoSubscriber{from, from.ip, nowMs, pauseTcp, nowMs, arrivedAt, {}, {}})
            .first->second;
    subscriber.keyOwner = sender.owner;
    // A guest that subscribes again (a later UDP try) starts from what its last subscription
    // learnt of its link; failing that, on the picture its TCP connection gets, with what that found
    // of their link: too slow for the full picture, and the new subscription has yet to learn
    // anything of it.
    if (!startFromWhatWasLearnt(host, subscriber, streamBitrate(), nowMs)) {
        if (const ReceiverLink* tcp = tcpOnLowerAt(host, from.ip)) {
            subscriber.link.switchAt(host.media.nextFrameId, Rendition::Low);
            subscriber.link.takeOver(*tcp);
            host.media.lowKeyframeWanted.store(true);
        }
    }
    done.answered = true;
    done.firstOfRun = startsRun(host.media.videoNewcomerMs, nowMs);
    // A newcomer starts at a keyframe: the receiver's own always; of those without a key, which
    // anyone can send from ever new ports, the first of a run.
    done.askKeyframe = done.resumeTcp || !sender.owner.empty() || done.firstOfRun;
    return done;
}

void subscribe(Host& host, const uint8_t* data, size_t size, const platform::SocketAddress& from, int64_t nowMs,
               const std::string& arrivedAt) {
    // Only a device that started its stream from this address may receive the picture: anyone
    // else could point the host's picture at a third party.
    if (!admitMediaPeer(host, from.ip)) return;
    const ControlSender sender = senderOf(host, data, size, from);
    const bool pauseTcp = net::readVideoSubscription(data, size).value_or(false);
    Subscribed done;
    {
        MutexLock lock(host.media.clientsMutex);
        done = placeSubscription(host, from, sender, pauseTcp, nowMs, arrivedAt);
    }
    if (!done.answered) return;
    const auto answer = net::tagOnlyMessage(net::kVideoSubscribedTag);
    platform::sendTo(host.videoUdpSocket, answer.data(), answer.size(), from, arrivedAt);
    if (done.askKeyframe) host.media.requestNewcomerKeyframeAt(nowMs);
    if (done.firstOfRun) host.postStatus("A viewer subscribed to video over UDP.");
}

const std::vector<std::vector<uint8_t>>* keptFragments(Host& host, const VideoSubscriber& subscriber,
                                                       uint32_t frameId) QN_REQUIRES(host.media.clientsMutex) {
    const auto& history =
        subscriber.link.renditionAt(frameId) == Rendition::Low ? host.media.lowFrameHistory : host.media.frameHistory;
    const auto found = history.find(frameId);
    return found == history.end() ? nullptr : &found->second;
}

// Whether its link was found too slow for the full picture: it moves down to the smaller one, or
// is on it and not moving back up.
bool foundTooSlowForFull(const ReceiverLink& link) {
    return link.takes(Rendition::Low) && link.moving != Rendition::Full;
}

void repair(Host& host, const uint8_t* data, size_t size, const platform::SocketAddress& from, int64_t nowMs) {
    const std::optional<net::RepairRequest> request = net::readRepairRequest(data, size);
    if (!request) return;
    // Only what a seated device's subscriber lost counts toward the rate.
    bool seated = false;
    ControlSender sender;
    {
        MutexLock lock(host.stateMutex);
        seated = seatedAt(host, from.ip);
        sender = judgeControlSender(host, from.ip, data, size);
    }
    platform::SocketAddress to;
    std::string fromIp;
    std::vector<std::vector<uint8_t>> resend;
    {
        MutexLock lock(host.media.clientsMutex);
        auto subscriber = host.media.videoSubscribers.find(addressKey(from));
        if (subscriber == host.media.videoSubscribers.end() || !mayActOn(sender, subscriber->second.keyOwner)) return;
        to = subscriber->second.address;
        fromIp = subscriber->second.localIp;
        // The frame as this subscriber was sent it, of the rendition it had then. Not a full picture
        // to a link found too slow for it: resent, it would cost that link what its sound needs, and
        // the guest shows the smaller picture from its keyframe anyway. What it lost still counts.
        const ReceiverLink& link = subscriber->second.link;
        const bool fullToSlow = link.renditionAt(request->frameId) == Rendition::Full && foundTooSlowForFull(link);
        const std::vector<std::vector<uint8_t>>* kept =
            fullToSlow ? nullptr : keptFragments(host, subscriber->second, request->frameId);
        std::vector<size_t> sizes;
        if (kept != nullptr) {
            for (const std::vector<uint8_t>& fragment : *kept) sizes.push_back(fragment.size());
        }
        // A fragment resent is not resent again before its answer could have arrived.
        const RepairRecord::Verdict verdict = subscriber->second.record.ask(
            *request, sizes, nowMs, subscriber->second.arrivals.roundTripNowMs(nowMs));
        if (seated) subscriber->second.loss.countLost(request->frameId, verdict.lost);
        for (uint16_t index : verdict.resend) {
            resend.push_back((*kept)[index]);
            subscriber->second.arrivals.sentAgain(resend.back().size());
        }
    }
    for (std::vector<uint8_t>& fragment : resend) {
        const std::vector<uint8_t> marked = net::asRepairFragment(std::move(fragment));
        platform::sendTo(host.videoUdpSocket, marked.data(), marked.size(), to, fromIp);
    }
}

// A subscriber's word of what reached it. As with its keyframe asks, only a seated device's
// subscription shown to be its own counts, and only with its key: anyone can send one in its name,
// and one that says nothing arrived would move the guest to the smaller picture.
void takeArrivals(Host& host, const uint8_t* data, size_t size, const platform::SocketAddress& from, int64_t nowMs) {
    const std::optional<net::ArrivalReport> report = net::readArrivalReport(data, size);
    if (!report) return;
    ControlSender sender;
    {
        MutexLock lock(host.stateMutex);
        if (!seatedAt(host, from.ip)) return;
        sender = judgeControlSender(host, from.ip, data, size);
    }
    MutexLock lock(host.media.clientsMutex);
    const auto subscriber = host.media.videoSubscribers.find(addressKey(from));
    if (subscriber == host.media.videoSubscribers.end() || !subscriber->second.proven() ||
        !mayActOn(sender, subscriber->second.keyOwner)) {
        return;
    }
    subscriber->second.arrivals.report(*report, nowMs);
}

// The subscriber at the address leaves, when `leaves` says it may: it said so, or its port answered
// "unreachable".
template <typename Leaves>
void leave(Host& host, const platform::SocketAddress& from, int64_t nowMs, Leaves leaves) {
    bool pausedTcp = false;
    {
        MutexLock lock(host.media.clientsMutex);
        auto found = host.media.videoSubscribers.find(addressKey(from));
        if (found == host.media.videoSubscribers.end() || !leaves(found->second)) return;
        pausedTcp = found->second.pausesTcp();
        host.media.videoSubscribers.erase(found);
    }
    // Its TCP connection takes the picture again and starts at a keyframe.
    if (pausedTcp) host.media.requestKeyframeAt(nowMs);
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
        MutexLock lock(host.media.clientsMutex);
        for (auto& [key, subscriber] : host.media.videoSubscribers) {
            const auto probe = subscriber.record.dueProbe(nowMs, subscriber.arrivals.roundTripMs());
            if (!probe) continue;
            const std::vector<std::vector<uint8_t>>* kept = keptFragments(host, subscriber, probe->first);
            if (kept == nullptr || probe->second >= kept->size()) continue;
            due.push_back({subscriber.address, subscriber.localIp, (*kept)[probe->second]});
        }
    }
    for (const Due& d : due) {
        platform::sendTo(host.videoUdpSocket, d.fragment.data(), d.fragment.size(), d.to, d.fromIp);
    }
}

}  // namespace

bool dropSilentSubscribers(Host& host, int64_t nowMs, std::vector<std::string>& gone)
    QN_REQUIRES(host.media.clientsMutex) {
    bool resumeTcp = false;
    for (auto it = host.media.videoSubscribers.begin(); it != host.media.videoSubscribers.end();) {
        if (nowMs - it->second.lastSeenMs >= kVideoSubscriberLifetimeMs) {
            resumeTcp = resumeTcp || it->second.pausesTcp();
            gone.push_back(it->first);
            it = host.media.videoSubscribers.erase(it);
        } else {
            ++it;
        }
    }
    return resumeTcp;
}

int planFor(VideoSubscriber& subscriber, uint32_t frameId, const std::vector<std::vector<uint8_t>>& fragments,
            bool mayProbe, int64_t nowMs) {
    thread_local std::mt19937 random{std::random_device{}()};
    const auto count = static_cast<uint16_t>(fragments.size());
    const int heldBack =
        mayProbe ? subscriber.record.probeIndex(count, subscriber.pauseTcp, !subscriber.keyOwner.empty(), random(), nowMs)
                 : -1;
    size_t bytes = 0;
    for (const std::vector<uint8_t>& fragment : fragments) bytes += fragment.size();
    subscriber.record.sent(frameId, count, bytes, heldBack, nowMs);
    subscriber.arrivals.sentFrame(frameId, count, bytes, nowMs);
    return heldBack;
}

void requestKeyframeFrom(Host& host, const platform::SocketAddress& from, const ControlSender& sender,
                         int64_t nowMs) {
    {
        MutexLock lock(host.media.clientsMutex);
        auto found = host.media.videoSubscribers.find(addressKey(from));
        if (!sender.owner.empty() &&
            (found == host.media.videoSubscribers.end() || found->second.keyOwner != sender.owner)) {
            // The receiver's own request from another port (a guest whose picture comes over TCP
            // asks from a port of its own): it counts for its subscription.
            found = std::find_if(host.media.videoSubscribers.begin(), host.media.videoSubscribers.end(),
                                 [&](const auto& entry) { return entry.second.keyOwner == sender.owner; });
        }
        if (found != host.media.videoSubscribers.end() && !mayActOn(sender, found->second.keyOwner)) return;
        // A request without a key from an address whose receivers all send theirs is a stranger's.
        if (sender.owner.empty() && sender.unkeyedPlaces == 0) return;
        // Only a subscription shown to be its device's own counts what it asks toward its link; one
        // that asks while a keyframe is still on its way to it waits for that one: no stall.
        if (found != host.media.videoSubscribers.end() && found->second.proven() &&
            !host.media.videoPacer.holds(found->first)) {
            ++found->second.link.keyframeAsks;
        }
        if (found != host.media.videoSubscribers.end() && found->second.link.on == Rendition::Low &&
            !found->second.link.moving) {
            // Only the guests on the lower rendition need it.
            host.media.lowKeyframeWanted.store(true);
            return;
        }
    }
    host.media.requestKeyframeAt(nowMs);
}

void handleVideoDatagram(Host& host, const uint8_t* data, size_t size, const platform::SocketAddress& from,
                         int64_t nowMs, const std::string& arrivedAt) {
    switch (net::datagramTag(data, size)) {
    case net::kVideoSubscribeTag:
        subscribe(host, data, size, from, nowMs, arrivedAt);
        break;
    case net::kVideoRepairTag:
        repair(host, data, size, from, nowMs);
        break;
    case net::kKeyframeRequestTag:
        // A keyframe costs every viewer bandwidth: only a peer that may watch can ask for one.
        if (admitMediaPeer(host, from.ip)) requestKeyframeFrom(host, from, senderOf(host, data, size, from), nowMs);
        break;
    case net::kVideoLeaveTag: {
        const ControlSender sender = senderOf(host, data, size, from);
        leave(host, from, nowMs, [&](const VideoSubscriber& s) { return mayActOn(sender, s.keyOwner); });
        break;
    }
    case net::kVideoArrivalsTag:
        takeArrivals(host, data, size, from, nowMs);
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
        for (const platform::Unreachable& gone : platform::takeUnreachable(host.videoUdpSocket)) {
            leave(host, gone.to, nowMs, [&](const VideoSubscriber& s) { return unreachableEnds(s, gone); });
        }
        followProbes(host, nowMs);
        if (size < 4 || size > 2048) continue;
        handleVideoDatagram(host, buffer, static_cast<size_t>(size), from, nowMs, arrivedAt);
    }
}

}  // namespace qn::host
