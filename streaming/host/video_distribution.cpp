#include "streaming/host/video_distribution.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "foundation/ids.h"
#include "foundation/log.h"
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

void keepForRepair(std::map<uint32_t, std::vector<std::vector<uint8_t>>>& history, std::deque<uint32_t>& order,
                   uint32_t frameId, const std::vector<std::vector<uint8_t>>& fragments) {
    history[frameId] = fragments;
    order.push_back(frameId);
    if (order.size() > kFrameHistoryLength) {
        history.erase(order.front());
        order.pop_front();
    }
}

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

struct LinkAskings {
    bool fullKeyframe = false;
    bool lowKeyframe = false;
    std::vector<std::string> notes;  // for the log, written once the lock is let go
};

std::string percent(double share) {
    return std::to_string(static_cast<int>(share * 100 + 0.5)) + " %";
}

// Copies of a picture the guest already has (an older one of the lower rendition, no keyframe, so
// a guest that waits for one cannot take it up), flagged as repair, enough to fill its link up to
// link.padTo with the `sentBytes` of the picture it gets now. A guest drops them as not needed.
void fillLink(Host& host, ReceiverLink& link, uint32_t frameId, size_t sentBytes, int64_t nowMs,
              std::vector<std::vector<uint8_t>>& copies) QN_REQUIRES(host.clientsMutex) {
    const int64_t last = link.lastPictureMs;
    link.lastPictureMs = nowMs;
    if (link.padTo <= 0 || last < 0 || link.on != Rendition::Low) return;
    // Owed since the last picture, less what this one sends; at most a tenth of a second ahead.
    link.padBudget = std::min(link.padBudget + link.padTo / 8 * std::min<int64_t>(nowMs - last, 100) / 1000 -
                                  static_cast<int64_t>(sentBytes),
                              link.padTo / 80);
    for (const uint32_t id : host.lowFrameHistoryOrder) {
        if (link.padBudget < static_cast<int64_t>(net::kFragmentPayloadSize)) return;
        // Well before the guest's next frame, so it has it (or has given it up).
        if (static_cast<int32_t>(frameId - id) < 30) return;
        const auto found = host.lowFrameHistory.find(id);
        if (found == host.lowFrameHistory.end() || found->second.empty()) continue;
        const auto view = net::readVideoFragment(found->second[0].data(), found->second[0].size());
        if (!view || view->keyframe()) continue;
        for (const std::vector<uint8_t>& fragment : found->second) {
            if (link.padBudget < static_cast<int64_t>(net::kFragmentPayloadSize)) return;
            copies.push_back(net::asRepairFragment(fragment));
            link.padBudget -= static_cast<int64_t>(fragment.size());
            link.paddedBytes += static_cast<int64_t>(fragment.size());
        }
    }
}

// Applies what one guest's judged window asks. A move to the lower rendition starts it below what
// the guest's link was seen to carry (`carried`, bit/s; 0: unknown).
void apply(Host& host, ReceiverLink& link, const LinkAsk& ask, int32_t fullRate, int64_t carried, int64_t nowMs,
           LinkAskings& out, const std::string& who, double share) QN_REQUIRES(host.clientsMutex) {
    if (ask.move && *ask.move != link.on) {
        out.notes.push_back("Streaming host: " + who +
                            (*ask.move == Rendition::Low ? " gets the smaller picture" : " gets the full picture") +
                            " (it lost " + percent(share) + "; loss at any rate " + percent(link.judge.noise()) +
                            (carried > 0 ? "; its link carried " + std::to_string(carried / 1000) + " kbit/s" : "") +
                            ")");
        link.moving = *ask.move;
        if (*ask.move == Rendition::Low) {
            host.lowRate.start(fullRate, carried);
            out.lowKeyframe = true;
        } else {
            out.fullKeyframe = true;
        }
    } else if (ask.move) {
        link.moving.reset();
    }
    link.padTo = ask.padTo;
    link.padBudget = 0;
    host.lowRate.step(ask.lowStep, fullRate, nowMs);
}

// One guest's picture and TCP connections share its link, so they move as one: a subscription
// moved to the lower rendition takes the guest's TCP connection along, and one moved back to the
// full picture takes along whatever is at its address, or the one left behind would pull it down
// again at once and the two would swap for ever. A TCP connection that falls behind takes along a
// subscription that knows nothing yet of what its link carries (the guest's UDP picture starting
// beside it); one that does is judged on what it loses itself, as TCP gives up on a link that
// loses at random where repair keeps the UDP picture whole. A TCP connection paused
// while the guest takes UDP follows its subscription (it waits for a keyframe when it resumes, so it
// can change at once).
void keepAddressesTogether(Host& host, LinkAskings& out) QN_REQUIRES(host.clientsMutex) {
    struct Held {
        std::set<std::string> down, onLow;
    };
    Held bySubscribers, byViewers;  // what keeps an address low: the latter only for TCP connections
    std::set<std::string> up;
    std::map<std::string, Rendition> udpIn;
    auto note = [&](const std::string& address, const ReceiverLink& link, Held& held) {
        if (link.moving == Rendition::Low) held.down.insert(address);
        if (link.moving == Rendition::Full) up.insert(address);
        if (link.on == Rendition::Low && !link.moving) held.onLow.insert(address);
    };
    for (const auto& [key, subscriber] : host.videoSubscribers) {
        note(subscriber.ip, subscriber.link, bySubscribers);
        if (subscriber.pausesTcp()) udpIn[subscriber.ip] = subscriber.link.moving.value_or(subscriber.link.on);
    }
    for (const VideoViewer& viewer : host.videoViewers) {
        if (!udpIn.count(viewer.address)) note(viewer.address, viewer.link, byViewers);
    }
    // Going down answers a loss, so it wins over a move up at the same address.
    auto heldLow = [&](const std::string& address, const Held& held) {
        return held.down.count(address) || (held.onLow.count(address) && !up.count(address));
    };
    auto follow = [&](const std::string& address, ReceiverLink& link, bool tcp) {
        if (link.moving) return;
        const bool lower =
            heldLow(address, bySubscribers) || ((tcp || link.carried == 0) && heldLow(address, byViewers));
        if (lower && link.on == Rendition::Full) {
            link.moving = Rendition::Low;
            out.lowKeyframe = true;
        } else if (!lower && up.count(address) && link.on == Rendition::Low) {
            link.moving = Rendition::Full;
            out.fullKeyframe = true;
        }
    };
    for (VideoViewer& viewer : host.videoViewers) {
        if (const auto paused = udpIn.find(viewer.address); paused != udpIn.end()) {
            viewer.link.on = paused->second;
            viewer.link.moving.reset();
        } else {
            follow(viewer.address, viewer.link, true);
        }
    }
    for (auto& [key, subscriber] : host.videoSubscribers) follow(subscriber.ip, subscriber.link, false);
}

// Judges a UDP subscriber's window once it is over.
void judgeSubscriber(Host& host, const std::string& key, VideoSubscriber& subscriber, int32_t fullRate, int64_t nowMs,
                     LinkAskings& out) QN_REQUIRES(host.clientsMutex) {
    ReceiverLink& link = subscriber.link;
    FragmentLoss& loss = subscriber.loss;
    if (link.windowStartMs < 0) {
        // A new subscriber's first window (its start, a keyframe it waits for) is not judged.
        link.windowStartMs = nowMs + kLinkWindowMs;
        loss.restart();
        link.keyframeAsks = 0;
        return;
    }
    const int64_t elapsed = nowMs - link.windowStartMs;
    if (elapsed < 0) {
        loss.restart();
        link.keyframeAsks = 0;
        return;
    }
    // A window that waits for a switch says nothing of either rendition.
    if (!link.moving && windowJudged(loss.sent, elapsed)) {
        double share = std::min(1.0, static_cast<double>(loss.asked) / static_cast<double>(loss.sent));
        if (const std::optional<double> keyShare = loss.takeKeyframeShare()) share = std::max(share, *keyShare);
        LinkWindow window;
        window.share = share;
        window.stalled = link.keyframeAsks >= kStalledKeyframeAsks;
        window.on = link.on;
        window.rate = link.on == Rendition::Full ? fullRate : host.lowRate.bitrate;
        window.carried = static_cast<int64_t>(
            (static_cast<double>(loss.sent * net::kFragmentPayloadSize) + static_cast<double>(link.paddedBytes)) *
            (1 - share) * 8000 / static_cast<double>(elapsed));
        window.fullRate = host.measuredBitrate.load() > 0 ? host.measuredBitrate.load() : fullRate;
        window.lowNearFull = host.lowRate.nearFull(fullRate);
        window.lowUsed = host.lowMeasuredBitrate.load();
        link.carried = window.carried;
        const LinkAsk ask = link.judge.judge(window, nowMs);
        if (link.on == Rendition::Low && ask.lowStep > 0) link.lowCarried = window.carried;
        // Back down from the full picture, it starts where its link was seen to carry the
        // smaller one: what reached it of the full picture says less (it asks for little once
        // it stalls).
        const int64_t startBelow = link.lowCarried > 0 ? std::min(link.carried, link.lowCarried) : link.carried;
        apply(host, link, ask, fullRate, startBelow, nowMs, out, key, share);
    } else if (elapsed < kLongestLinkWindowMs) {
        return;
    }
    loss.restart();
    link.keyframeAsks = 0;
    link.paddedBytes = 0;
    link.windowStartMs = nowMs;
}

// Judges a TCP viewer's window once it is over. `alsoUdp`: its guest also starts its UDP picture,
// so its link carries the picture twice.
void judgeViewer(Host& host, VideoViewer& viewer, bool alsoUdp, int32_t fullRate, int64_t nowMs, LinkAskings& out)
    QN_REQUIRES(host.clientsMutex) {
    ReceiverLink& link = viewer.link;
    if (link.windowStartMs < 0) link.windowStartMs = nowMs;
    const int64_t elapsed = nowMs - link.windowStartMs;
    if (elapsed < kTcpLinkWindowMs) return;
    const auto sender = host.mediaSenders.find(viewer.socket.get());
    const uint64_t written = sender == host.mediaSenders.end() ? 0 : sender->second->takeWritten();
    if (!link.moving && !viewer.waitingForKeyframe) {
        link.carried = static_cast<int64_t>(written * 8000 / static_cast<uint64_t>(elapsed)) / (alsoUdp ? 2 : 1);
        LinkWindow window;
        window.share = link.fellBehind ? 1.0 : 0.0;
        window.on = link.on;
        window.rate = link.on == Rendition::Full ? fullRate : host.lowRate.bitrate;
        window.fullRate = fullRate;
        window.lowNearFull = host.lowRate.nearFull(fullRate);
        window.lowUsed = host.lowMeasuredBitrate.load();
        // A connection carries what it is given: only when it fell behind does that say what
        // the link carries.
        LinkAsk ask = link.judge.judge(window, nowMs);
        ask.padTo = 0;
        // One that fell behind before it wrote a picture whole carried next to nothing.
        apply(host, link, ask, fullRate, link.fellBehind ? std::max<int64_t>(link.carried, kLowestLowBitrate) : 0,
              nowMs, out, "the TCP viewer at " + viewer.address, window.share);
    }
    link.fellBehind = false;
    link.windowStartMs = nowMs;
}

// Judges every guest's window that is over, and keeps the lower rendition only while a guest gets
// it or moves to it.
LinkAskings judgeLinks(Host& host, int32_t fullRate, int64_t nowMs) QN_REQUIRES(host.clientsMutex) {
    LinkAskings out;
    std::set<std::string> udpNotInUse;  // guests that take their picture over TCP while UDP starts
    for (auto& [key, subscriber] : host.videoSubscribers) {
        if (!subscriber.pausesTcp()) udpNotInUse.insert(subscriber.ip);
        judgeSubscriber(host, key, subscriber, fullRate, nowMs, out);
    }
    for (VideoViewer& viewer : host.videoViewers) {
        judgeViewer(host, viewer, udpNotInUse.count(viewer.address) != 0, fullRate, nowMs, out);
    }
    keepAddressesTogether(host, out);
    const bool lowTaken =
        std::any_of(host.videoSubscribers.begin(), host.videoSubscribers.end(),
                    [](const auto& entry) { return entry.second.link.takes(Rendition::Low); }) ||
        std::any_of(host.videoViewers.begin(), host.videoViewers.end(),
                    [](const VideoViewer& viewer) { return viewer.link.takes(Rendition::Low); });
    if (!lowTaken && host.lowRate.bitrate > 0) {
        host.lowRate.stop();
        host.lowFrameHistory.clear();
        host.lowFrameHistoryOrder.clear();
    }
    host.lowBitrate.store(host.lowRate.bitrate);
    return out;
}

// A subscription that is its device's own as far as the host can tell keeps its place against
// newer ones from its address (subscriber_places.h).
bool keepsPlace(const VideoSubscriber& subscriber, int64_t nowMs) {
    return !subscriber.record.lying() && nowMs - subscriber.lastSeenMs < kPlaceRenewalMs &&
           (subscriber.record.proven() || nowMs - subscriber.sinceMs >= kSettledMs);
}

// Whether the guest at the address takes its TCP picture in the lower rendition.
bool tcpGetsLowerAt(Host& host, const std::string& ip) QN_REQUIRES(host.clientsMutex) {
    return std::any_of(host.videoViewers.begin(), host.videoViewers.end(), [&](const VideoViewer& viewer) {
        return viewer.address == ip && viewer.link.takes(Rendition::Low) && viewer.link.moving != Rendition::Full;
    });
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
            VideoSubscriber& subscriber =
                host.videoSubscribers
                    .emplace(key, VideoSubscriber{from, from.ip, nowMs, pauseTcp, nowMs, arrivedAt, {}, {}})
                    .first->second;
            // A guest that subscribes again (a later UDP try) starts on the picture its TCP
            // connection gets: its link was found too slow for the full one, and the new
            // subscription has yet to learn anything of it.
            if (tcpGetsLowerAt(host, from.ip)) {
                subscriber.link.switchAt(host.nextFrameId, Rendition::Low);
                host.lowKeyframeWanted.store(true);
            }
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

const std::vector<std::vector<uint8_t>>* keptFragments(Host& host, const VideoSubscriber& subscriber,
                                                       uint32_t frameId) QN_REQUIRES(host.clientsMutex) {
    const auto& history =
        subscriber.link.renditionAt(frameId) == Rendition::Low ? host.lowFrameHistory : host.frameHistory;
    const auto found = history.find(frameId);
    return found == history.end() ? nullptr : &found->second;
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
        // The frame as this subscriber was sent it, of the rendition it had then.
        const std::vector<std::vector<uint8_t>>* kept = keptFragments(host, subscriber->second, request->frameId);
        std::vector<size_t> sizes;
        if (kept != nullptr) {
            for (const std::vector<uint8_t>& fragment : *kept) sizes.push_back(fragment.size());
        }
        const RepairRecord::Verdict verdict = subscriber->second.record.ask(*request, sizes);
        if (seated) subscriber->second.loss.countLost(request->frameId, verdict.lost);
        for (uint16_t index : verdict.resend) resend.push_back((*kept)[index]);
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
            const std::vector<std::vector<uint8_t>>* kept = keptFragments(host, subscriber, probe->first);
            if (kept == nullptr || probe->second >= kept->size()) continue;
            due.push_back({subscriber.address, subscriber.localIp, (*kept)[probe->second]});
        }
    }
    for (const Due& d : due) {
        platform::sendTo(host.videoUdpSocket, d.fragment.data(), d.fragment.size(), d.to, d.fromIp);
    }
}

// Which fragment of a frame of `count` fragments to hold back from the subscriber to probe its
// path (-1: none; never from a frame that is paced, `mayProbe` false), noted with what it is sent.
int planFor(VideoSubscriber& subscriber, uint32_t frameId, const std::vector<std::vector<uint8_t>>& fragments,
            bool mayProbe, int64_t nowMs) {
    thread_local std::mt19937 random{std::random_device{}()};
    const auto count = static_cast<uint16_t>(fragments.size());
    const int heldBack = mayProbe ? subscriber.record.probeIndex(count, subscriber.pauseTcp, random()) : -1;
    size_t bytes = 0;
    for (const std::vector<uint8_t>& fragment : fragments) bytes += fragment.size();
    subscriber.record.sent(frameId, count, bytes, heldBack, nowMs);
    return heldBack;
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

// Drops the subscribers that went silent, naming them in `gone`. True when one of them had paused
// its TCP picture, which takes the picture again.
bool dropSilentSubscribers(Host& host, int64_t nowMs, std::vector<std::string>& gone) QN_REQUIRES(host.clientsMutex) {
    bool resumeTcp = false;
    for (auto it = host.videoSubscribers.begin(); it != host.videoSubscribers.end();) {
        if (nowMs - it->second.lastSeenMs >= kVideoSubscriberLifetimeMs) {
            resumeTcp = resumeTcp || it->second.pausesTcp();
            gone.push_back(it->first);
            it = host.videoSubscribers.erase(it);
        } else {
            ++it;
        }
    }
    return resumeTcp;
}

// Fragments the picture's renditions under one new frame id, keeps them for repair and decides
// what each subscriber is sent. Returns the addresses whose TCP picture waits for their UDP one.
std::set<std::string> planSubscribers(Host& host, const Pictures& pictures, int32_t fullRate, int64_t nowMs,
                                      Fragments (&fragments)[2], std::vector<UdpTarget>& targets)
    QN_REQUIRES(host.clientsMutex) {
    std::set<std::string> pausedAddresses;
    if (host.videoSubscribers.empty()) return pausedAddresses;
    const uint32_t frameId = host.nextFrameId++;
    for (Rendition r : {Rendition::Full, Rendition::Low}) {
        const EncodedPicture& p = pictures[r];
        if (!p.present()) continue;
        fragments[static_cast<int>(r)] = std::make_shared<std::vector<std::vector<uint8_t>>>(
            net::fragmentVideoMessage(frameId, p.message->data(), p.message->size(), p.keyframe));
        if (r == Rendition::Full) {
            keepForRepair(host.frameHistory, host.frameHistoryOrder, frameId, *fragments[0]);
        } else {
            keepForRepair(host.lowFrameHistory, host.lowFrameHistoryOrder, frameId, *fragments[1]);
        }
    }
    for (auto& [key, subscriber] : host.videoSubscribers) {
        ReceiverLink& link = subscriber.link;
        if (link.moving && pictures[*link.moving].present() && pictures[*link.moving].keyframe) {
            // A switch lands on a keyframe of the rendition it moves to, so the guest's decoder
            // starts it afresh; what it asks for again from here on is of it.
            link.switchAt(frameId, *link.moving);
            subscriber.loss.restart(frameId);
            link.windowStartMs = nowMs;
        }
        if (subscriber.pausesTcp()) pausedAddresses.insert(subscriber.ip);
        const Rendition r = link.on;
        const Fragments& sent = fragments[static_cast<int>(r)];
        if (!sent) continue;
        subscriber.loss.sentFrame(frameId, sent->size(), pictures[r].keyframe);
        UdpTarget target{subscriber.address, subscriber.localIp, r, key, 0, false, -1, {}};
        const int32_t rate = r == Rendition::Full ? fullRate : host.lowRate.bitrate;
        target.behindPaced = host.videoPacer.holds(key);
        if (pictures[r].keyframe && link.judge.paced(r)) {
            target.pacedAt = keyframePace(r, rate);
        } else if (target.behindPaced) {
            target.pacedAt = int64_t{rate} * 2;  // behind a paced keyframe, in order
        }
        target.heldBack = planFor(subscriber, frameId, *sent, target.pacedAt == 0, nowMs);
        if (r == Rendition::Low && !target.behindPaced) {
            fillLink(host, link, frameId, sent->size() * net::kFragmentPayloadSize, nowMs, target.copies);
        }
        if (target.pacedAt > 0 && !subscriber.loss.stillSending) {
            subscriber.loss.stillSending = [&pacer = host.videoPacer, name = key](uint32_t id) {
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
                              int64_t nowMs) QN_REQUIRES(host.clientsMutex) {
    KeyframesAsked asked;
    MediaSender::Message shared[2];
    for (auto it = host.videoViewers.begin(); it != host.videoViewers.end();) {
        VideoViewer& viewer = *it;
        ReceiverLink& link = viewer.link;
        if (pausedAddresses.count(viewer.address) != 0) {
            viewer.waitingForKeyframe = true;
            ++it;
            continue;
        }
        if (link.moving && pictures[*link.moving].present() && pictures[*link.moving].keyframe) {
            // A TCP viewer asks for nothing again: no switch to remember for repair.
            link.on = *link.moving;
            link.moving.reset();
            link.windowStartMs = nowMs;
            link.fellBehind = false;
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
                it = host.videoViewers.erase(it);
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
            host.videoPacer.send(target.key, target.address, target.localIp, sent, atOnce, target.pacedAt, atOnceBytes);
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
        MutexLock lock(host.clientsMutex);
        resumeTcp = dropSilentSubscribers(host, nowMs, gone);
        expireAudioSubscribers(host, nowMs);
        const std::set<std::string> pausedAddresses = planSubscribers(host, pictures, fullRate, nowMs, fragments, targets);
        viewersAsked = offerToViewers(host, pictures, pausedAddresses, nowMs);
        stale = takeStaleSenders(host);
        asked = judgeLinks(host, fullRate, nowMs);
    }
    for (const std::string& note : asked.notes) log(note);
    for (const std::string& key : gone) host.videoPacer.forget(key);
    sendToSubscribers(host, targets, fragments);
    if (viewersAsked.low || asked.lowKeyframe) host.lowKeyframeWanted.store(true);
    // A viewer that fell behind starts again at a keyframe, once it has room for one.
    if (resumeTcp || viewersAsked.full || asked.fullKeyframe) host.requestKeyframeAt(nowMs);
}

void distributeVideo(Host& host, const std::vector<uint8_t>& message, bool keyframe, int64_t nowMs) {
    distributePictures(host, EncodedPicture{&message, keyframe}, EncodedPicture{}, nowMs);
}

int32_t bitrateSentTo(Host& host, const std::string& ip) {
    bool lower = false;
    {
        MutexLock lock(host.clientsMutex);
        for (const auto& [key, subscriber] : host.videoSubscribers) {
            // One that says it takes its picture over UDP: only its own device is told the rate.
            lower = lower || (subscriber.ip == ip && subscriber.pauseTcp && subscriber.link.on == Rendition::Low);
        }
        for (const VideoViewer& viewer : host.videoViewers) lower = lower || (viewer.address == ip && viewer.link.on == Rendition::Low);
    }
    return lower ? host.lowMeasuredBitrate.load() : host.measuredBitrate.load();
}

void requestKeyframeFrom(Host& host, const platform::SocketAddress& from, int64_t nowMs) {
    {
        MutexLock lock(host.clientsMutex);
        const auto found = host.videoSubscribers.find(addressKey(from));
        if (found != host.videoSubscribers.end()) ++found->second.link.keyframeAsks;
        if (found != host.videoSubscribers.end() && found->second.link.on == Rendition::Low &&
            !found->second.link.moving) {
            // Only the guests on the lower rendition need it.
            host.lowKeyframeWanted.store(true);
            return;
        }
    }
    host.requestKeyframeAt(nowMs);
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
        if (admitMediaPeer(host, from.ip)) requestKeyframeFrom(host, from, nowMs);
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
