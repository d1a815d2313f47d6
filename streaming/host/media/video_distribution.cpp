#include "streaming/host/media/video_distribution.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "foundation/log.h"
#include "streaming/host/host_record.h"
#include "streaming/host/media/audio_distribution.h"
#include "streaming/host/media/capture_rules.h"
#include "streaming/host/media/link_judging.h"
#include "streaming/host/media/media_sender.h"
#include "streaming/host/media/video_subscribers.h"
#include "streaming/host/stream_limits.h"
#include "streaming/net/video_messages.h"

namespace qn::host {

namespace {

void keepForRepair(std::map<uint32_t, std::vector<std::vector<uint8_t>>>& history, std::deque<uint32_t>& order,
                   uint32_t frameId, const std::vector<std::vector<uint8_t>>& fragments) {
    history[frameId] = fragments;
    order.push_back(frameId);
    if (order.size() > kFrameHistoryLength) {
        history.erase(order.front());
        order.pop_front();
    }
}

// How long a guest moving to the smaller picture goes without the full one while it waits for the
// smaller one's keyframe.
constexpr int64_t kMostMoveWaitMs = 1000;

// What a paced keyframe sends at once: a slow link's queue (4 Mbit/s with 100 ms holds 50 KB)
// takes it whole.
constexpr size_t kPacedBurstBytes = 32 * 1024;

// The rate a keyframe goes out at to a guest whose link is not yet known or is slow: the lower
// rendition's a little faster than its rate, which its link carries; the full picture's to a new
// guest slow enough for a link of half its rate, and never above kJoinKeyframePace.
int64_t keyframePace(Rendition r, int32_t rate) {
    if (r == Rendition::Low) return int64_t{rate} * 3 / 2;
    return std::min<int64_t>(kJoinKeyframePace, int64_t{rate} * 45 / 100);
}

using Fragments = std::shared_ptr<std::vector<std::vector<uint8_t>>>;

// The renditions of one captured picture, by Rendition.
struct Pictures {
    const EncodedPicture* of[2];
    const EncodedPicture& operator[](Rendition r) const { return *of[static_cast<int>(r)]; }
};

// Where one subscriber's datagrams of a picture go, and how.
struct UdpTarget {
    platform::SocketAddress address;
    std::string localIp;
    Rendition rendition = Rendition::Full;
    std::string key;
    int64_t pacedAt = 0;  // bit/s; 0: at once
    bool behindPaced = false;  // the pacer still holds fragments for it: all of this goes behind them
    int heldBack = -1;  // the fragment kept back to probe its path (repair_record.h)
    std::vector<std::vector<uint8_t>> copies;  // to fill its link (LinkAsk::padTo), sent after
};

// Fragments the picture's renditions under one new frame id, keeps them for repair and decides
// what each subscriber is sent. Returns the addresses whose TCP picture waits for their UDP one.
std::set<std::string> planSubscribers(Host& host, const Pictures& pictures, int32_t fullRate, int64_t nowMs,
                                      Fragments (&fragments)[2], std::vector<UdpTarget>& targets)
    QN_REQUIRES(host.media.clientsMutex) {
    std::set<std::string> pausedAddresses;
    if (host.media.videoSubscribers.empty()) return pausedAddresses;
    const uint32_t frameId = host.media.nextFrameId++;
    for (Rendition r : {Rendition::Full, Rendition::Low}) {
        const EncodedPicture& p = pictures[r];
        if (!p.present()) continue;
        fragments[static_cast<int>(r)] = std::make_shared<std::vector<std::vector<uint8_t>>>(
            net::fragmentVideoMessage(frameId, p.message->data(), p.message->size(), p.keyframe));
        if (r == Rendition::Full) {
            keepForRepair(host.media.frameHistory, host.media.frameHistoryOrder, frameId, *fragments[0]);
        } else {
            keepForRepair(host.media.lowFrameHistory, host.media.lowFrameHistoryOrder, frameId, *fragments[1]);
        }
    }
    for (auto& [key, subscriber] : host.media.videoSubscribers) {
        ReceiverLink& link = subscriber.link;
        if (link.moving && pictures[*link.moving].present() && pictures[*link.moving].keyframe) {
            landMove(subscriber, frameId, nowMs);
            // What still waits to go out of the other rendition is of no use to a guest that
            // starts the new one at this keyframe, and would load a slow link for seconds.
            host.media.videoPacer.forget(key);
        }
        if (subscriber.pausesTcp()) pausedAddresses.insert(subscriber.ip);
        const Rendition r = link.on;
        const Fragments& sent = fragments[static_cast<int>(r)];
        if (!sent) continue;
        // A guest moved down for a link that carries less than the full picture starts the smaller
        // one at its keyframe, a frame or two away: more of the full picture meanwhile would only
        // crowd out its sound (unless that keyframe is long in coming).
        if (r == Rendition::Full && link.moving == Rendition::Low && nowMs - link.movingSinceMs < kMostMoveWaitMs) {
            continue;
        }
        subscriber.loss.sentFrame(frameId, sent->size(), pictures[r].keyframe);
        UdpTarget target{subscriber.address, subscriber.localIp, r, key, 0, false, -1, {}};
        const int32_t rate = r == Rendition::Full ? fullRate : host.media.lowRate.bitrate;
        target.behindPaced = host.media.videoPacer.holds(key);
        if (pictures[r].keyframe && link.judge.paced(r)) {
            target.pacedAt = keyframePace(r, rate);
        } else if (target.behindPaced) {
            target.pacedAt = int64_t{rate} * 2;  // behind a paced keyframe, in order
        }
        target.heldBack = planFor(subscriber, frameId, *sent, target.pacedAt == 0, nowMs);
        if (target.pacedAt > 0) subscriber.arrivals.paced(nowMs);
        if (r == Rendition::Low && !target.behindPaced) {
            // What the picture itself sends of the rate the link is filled up to: a small picture's
            // fragments are far shorter than a whole one.
            size_t bytes = 0;
            for (const std::vector<uint8_t>& fragment : *sent) bytes += fragment.size();
            fillLink(host, link, frameId, bytes, nowMs, target.copies);
            for (const std::vector<uint8_t>& copy : target.copies) subscriber.arrivals.sentAgain(copy.size());
        }
        if (target.pacedAt > 0 && !subscriber.loss.stillSending) {
            subscriber.loss.stillSending = [&pacer = host.media.videoPacer, name = key](uint32_t id) {
                return pacer.holdsFrame(name, id);
            };
        }
        targets.push_back(std::move(target));
    }
    return pausedAddresses;
}

// Keyframes the TCP viewers' writers ask for, by rendition.
struct KeyframesAsked {
    bool full = false;
    bool low = false;
};

// Offers the picture to every TCP viewer whose guest does not take it over UDP, dropping those
// whose connection failed. The writers share one copy of each rendition, made only when taken.
KeyframesAsked offerToViewers(Host& host, const Pictures& pictures, const std::set<std::string>& pausedAddresses,
                              int64_t nowMs) QN_REQUIRES(host.media.clientsMutex) {
    KeyframesAsked asked;
    MediaSender::Message shared[2];
    for (auto it = host.media.videoViewers.begin(); it != host.media.videoViewers.end();) {
        VideoViewer& viewer = *it;
        ReceiverLink& link = viewer.link;
        if (pausedAddresses.count(viewer.address) != 0) {
            // Its guest takes the picture over UDP now: what its connection still holds would only
            // load the same link for nothing (a slow one for seconds).
            const auto sender = host.media.mediaSenders.find(viewer.socket.get());
            if (!viewer.waitingForKeyframe && sender != host.media.mediaSenders.end()) sender->second->dropQueued();
            viewer.waitingForKeyframe = true;
            ++it;
            continue;
        }
        if (link.moving && pictures[*link.moving].present() && pictures[*link.moving].keyframe) {
            landMove(viewer, nowMs);
            viewer.waitingForKeyframe = true;
        }
        const EncodedPicture& p = pictures[link.on];
        if (p.present() && (!viewer.waitingForKeyframe || p.keyframe)) {
            const std::shared_ptr<MediaSender> sender = senderFor(host, viewer.socket, MediaSender::Kind::Picture);
            MediaSender::Message& copy = shared[static_cast<int>(link.on)];
            if (!copy) copy = std::make_shared<const std::vector<uint8_t>>(*p.message);
            const MediaSender::Offer offered = sender->offer(copy, p.keyframe);
            if (offered == MediaSender::Offer::Failed) {
                // A failed, closed or long stalled connection is dropped; the socket closes with
                // its last holder.
                viewer.socket->shutdown();
                it = host.media.videoViewers.erase(it);
                continue;
            }
            link.fellBehind = link.fellBehind || offered == MediaSender::Offer::Overflowed;
            // A viewer that lost pictures can take the next keyframe now.
            if (sender->readyForKeyframe()) (link.on == Rendition::Full ? asked.full : asked.low) = true;
            viewer.waitingForKeyframe = false;
        }
        ++it;
    }
    return asked;
}

// Sends each subscriber its datagrams. A paced keyframe starts with what any link's queue takes at
// once; the pacer sends the rest.
void sendToSubscribers(Host& host, const std::vector<UdpTarget>& targets, const Fragments (&fragments)[2]) {
    for (const UdpTarget& target : targets) {
        const Fragments& sent = fragments[static_cast<int>(target.rendition)];
        const std::vector<std::vector<uint8_t>>& all = *sent;
        size_t atOnce = all.size();
        size_t atOnceBytes = 0;
        if (target.pacedAt > 0) {
            atOnce = 0;
            while (!target.behindPaced && atOnce < all.size() && atOnceBytes + all[atOnce].size() <= kPacedBurstBytes) {
                atOnceBytes += all[atOnce++].size();
            }
        }
        for (size_t i = 0; i < atOnce; ++i) {
            if (static_cast<int>(i) == target.heldBack) continue;
            platform::sendTo(host.videoUdpSocket, all[i].data(), all[i].size(), target.address, target.localIp);
        }
        for (const std::vector<uint8_t>& copy : target.copies) {
            platform::sendTo(host.videoUdpSocket, copy.data(), copy.size(), target.address, target.localIp);
        }
        if (atOnce < all.size()) {
            host.media.videoPacer.send(target.key, target.address, target.localIp, sent, atOnce, target.pacedAt,
                                       atOnceBytes);
        }
    }
}

}  // namespace

void distributePictures(Host& host, const EncodedPicture& full, const EncodedPicture& low, int64_t nowMs) {
    // Nothing is sent under the viewers lock: the lock only decides who gets what. The datagrams go
    // out afterwards without waiting for room, and each TCP connection has a writer of its own,
    // so no guest's network holds up the picture, the sound or the answers of the others.
    const Pictures pictures{{&full, &low}};
    std::vector<UdpTarget> targets;
    Fragments fragments[2];
    std::vector<std::shared_ptr<MediaSender>> stale;
    std::vector<std::string> gone;
    bool resumeTcp = false;
    KeyframesAsked viewersAsked;
    const int32_t fullRate = streamBitrate();
    LinkAskings asked;
    {
        MutexLock lock(host.media.clientsMutex);
        resumeTcp = dropSilentSubscribers(host, nowMs, gone);
        expireAudioSubscribers(host, nowMs);
        const std::set<std::string> pausedAddresses = planSubscribers(host, pictures, fullRate, nowMs, fragments, targets);
        viewersAsked = offerToViewers(host, pictures, pausedAddresses, nowMs);
        stale = takeStaleSenders(host);
        asked = judgeLinks(host, fullRate, nowMs);
    }
    for (const std::string& note : asked.notes) log(note);
    for (const std::string& key : gone) host.media.videoPacer.forget(key);
    sendToSubscribers(host, targets, fragments);
    if (viewersAsked.low || asked.lowKeyframe) host.media.lowKeyframeWanted.store(true);
    // A viewer that fell behind starts again at a keyframe, once it has room for one.
    if (resumeTcp || viewersAsked.full || asked.fullKeyframe) host.media.requestKeyframeAt(nowMs);
}

void distributeVideo(Host& host, const std::vector<uint8_t>& message, bool keyframe, int64_t nowMs) {
    distributePictures(host, EncodedPicture{&message, keyframe}, EncodedPicture{}, nowMs);
}

int32_t bitrateSentTo(Host& host, const std::string& ip) {
    bool lower = false;
    {
        MutexLock lock(host.media.clientsMutex);
        for (const auto& [key, subscriber] : host.media.videoSubscribers) {
            // One that says it takes its picture over UDP: only its own device is told the rate.
            lower = lower || (subscriber.ip == ip && subscriber.pauseTcp && subscriber.link.on == Rendition::Low);
        }
        for (const VideoViewer& viewer : host.media.videoViewers)
            lower = lower || (viewer.address == ip && viewer.link.on == Rendition::Low);
    }
    return lower ? host.media.lowMeasuredBitrate.load() : host.media.measuredBitrate.load();
}

}  // namespace qn::host
