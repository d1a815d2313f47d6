#include "streaming/host/media/link_judging.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/sockets.h"
#include "streaming/host/media/audio_distribution.h"
#include "streaming/host/media/link_arrivals.h"
#include "streaming/host/media/link_rate.h"
#include "streaming/host/media/media_sender.h"
#include "streaming/host/media/smaller_sound.h"
#include "streaming/host/media/sound_share.h"
#include "streaming/net/audio_messages.h"
#include "streaming/net/video_messages.h"
#include "streaming/net/wrapping_count.h"

namespace qn::host {

namespace {

// The sound, as it goes to a guest over UDP: its link carries it beside the picture, each packet
// in two pieces with their headers.
constexpr int64_t kSoundBitsPerSecond = linkBytesOf(net::kAudioPacketSize) * 8 * 100;

std::string percent(double share) {
    return std::to_string(static_cast<int>(share * 100 + 0.5)) + " %";
}

std::string kilobits(int64_t bitsPerSecond) {
    return std::to_string(bitsPerSecond / 1000) + " kbit/s";
}

// Why a guest moves, in the log's words.
std::string reasonText(const LinkAsk& ask, const LinkWindow& w, double noise, int64_t withoutPictureMs, int asks) {
    switch (ask.reason) {
    case LinkReason::Stalled:
        if (withoutPictureMs > 0) {
            return "stalled: no whole picture in " + std::to_string(withoutPictureMs / 1000) + "." +
                   std::to_string(withoutPictureMs / 100 % 10) + " s";
        }
        return "stalled: it asked for " + std::to_string(asks) + " keyframes";
    case LinkReason::Congested:
        return "congested: " + kilobits(w.carried) + " of " +
               kilobits(static_cast<int64_t>(static_cast<double>(w.carried) / std::max(w.arrivedShare, 0.01))) +
               " sent arrived";
    case LinkReason::Noise:
        return "what it loses, " + percent(noise) + ", it loses at any rate";
    case LinkReason::Carries:
        return "its link carried " + kilobits(w.carried);
    case LinkReason::Unproven:
        return "its own link was not seen to carry less since it last carried it";
    case LinkReason::AtLowest:
        return "what it lost at the smaller picture's lowest rate, " + percent(noise) + ", it lost at twice that rate too";
    case LinkReason::Stayed:
        return "beside its sound it lost " + percent(ask.stayedShare) + " over its last " +
               std::to_string(ask.stayedWindows) + " windows; loss at any rate " + percent(noise);
    case LinkReason::Lost:
    case LinkReason::None:
        break;
    }
    return "it lost " + percent(w.share) + "; loss at any rate " + percent(noise);
}

// The lower rendition's rate stays under the lowest ceiling of the guests that get it.
void keepUnderCeilings(Host& host) QN_REQUIRES(host.media.clientsMutex) {
    int32_t ceiling = 0;
    const auto under = [&](const ReceiverLink& link) {
        if (link.takes(Rendition::Low) && link.lowCeiling > 0) {
            ceiling = ceiling > 0 ? std::min(ceiling, link.lowCeiling) : link.lowCeiling;
        }
    };
    for (const auto& [key, subscriber] : host.media.videoSubscribers) under(subscriber.link);
    for (const VideoViewer& viewer : host.media.videoViewers) under(viewer.link);
    host.media.lowRate.ceiling = ceiling;
}

// Applies what one guest's judged window asks (`why` says why, for the log). A move to the lower
// rendition starts it below what the guest's link was seen to carry of the picture (`carried`,
// bit/s; 0: unknown), and a cut the window asks to go that far goes below it too.
void apply(Host& host, ReceiverLink& link, const LinkAsk& ask, int32_t fullRate, int64_t carried, int64_t nowMs,
           LinkAskings& out, const std::string& who, const std::string& why) QN_REQUIRES(host.media.clientsMutex) {
    if (ask.move && *ask.move != link.on) link.movingSinceMs = nowMs;
    if (ask.move && *ask.move != link.on) {
        out.notes.push_back("Streaming host: " + who +
                            (*ask.move == Rendition::Low ? " gets the smaller picture" : " gets the full picture") +
                            " (" + why + ")");
        link.moving = *ask.move;
        if (*ask.move == Rendition::Low) {
            host.media.lowRate.start(fullRate, carried);
            link.lowCeiling = carried > 0 ? lowCeilingBelow(static_cast<double>(carried)) : 0;
            out.lowKeyframe = true;
        } else {
            out.fullKeyframe = true;
        }
    } else if (ask.move) {
        link.moving.reset();
    }
    link.padTo = ask.padTo;
    link.padBudget = 0;
    // Each guest keeps the rendition's rate under its own ceiling: a link seen to carry more
    // raises its own, never another guest's.
    if (ask.carries > 0 && link.lowCeiling > 0) {
        link.lowCeiling = std::max(link.lowCeiling, lowCeilingBelow(static_cast<double>(ask.carries)));
    }
    // A cut found not to be the rate's doing leaves no ceiling behind.
    if (ask.undoCut) link.lowCeiling = link.ceilingBeforeCut;
    keepUnderCeilings(host);
    const int32_t before = host.media.lowRate.bitrate;
    const bool toBudget = ask.cutToBudget && carried > 0;
    host.media.lowRate.step(ask.lowStep, fullRate, nowMs,
                      toBudget ? static_cast<int64_t>(static_cast<double>(carried) * kLowStartOfCarried) : 0);
    if (ask.lowStep < 0 && host.media.lowRate.bitrate < before) {
        if (!ask.move) {
            out.notes.push_back("Streaming host: the smaller picture goes down to " +
                                kilobits(host.media.lowRate.bitrate) + " for " + who + " (" + why + ")");
        }
        link.ceilingBeforeCut = link.lowCeiling;
        link.lowCeiling = lowCeilingBelow(before);
        if (toBudget) link.lowCeiling = std::min(link.lowCeiling, lowCeilingBelow(static_cast<double>(carried)));
    }
    if (ask.lowStep > 1 && host.media.lowRate.bitrate > before) link.lowCeiling = host.media.lowRate.bitrate;
    keepUnderCeilings(host);
}

void learn(Host& host, const VideoSubscriber& subscriber, int64_t nowMs) QN_REQUIRES(host.media.clientsMutex);

// One guest's picture and TCP connections share its link, so they move as one: a subscription
// moved to the lower rendition takes the guest's TCP connection along, and one moved back to the
// full picture takes along whatever is at its address, or the one left behind would pull it down
// again at once and the two would swap for ever. A TCP connection that falls behind takes along a
// subscription that knows nothing yet of what its link carries (the guest's UDP picture starting
// beside it, which must come through to be shown); one that does is judged on what it loses
// itself, as TCP gives up on a link that loses at random where repair keeps the UDP picture whole.
// What the one that takes another along learnt of their link counts for the other (a link found
// too slow for the full picture is slow for both; LinkJudge::takeOver), with what reached the guest's
// UDP picture meanwhile, as it says, when its TCP connection fell behind. A TCP connection paused
// while the guest takes UDP follows its subscription (it waits for a keyframe when it resumes, so it
// can change at once).
void keepAddressesTogether(Host& host, int64_t nowMs, LinkAskings& out) QN_REQUIRES(host.media.clientsMutex) {
    struct Held {
        std::set<std::string> down, onLow;
        std::map<std::string, const ReceiverLink*> by;  // a link that holds the address low
    };
    Held bySubscribers, byViewers;  // what keeps an address low: the latter only for TCP connections
    std::set<std::string> up;
    std::map<std::string, Rendition> udpIn;
    auto note = [&](const std::string& address, const ReceiverLink& link, Held& held) {
        if (link.moving == Rendition::Low) held.down.insert(address);
        if (link.moving == Rendition::Full) up.insert(address);
        if (link.on == Rendition::Low && !link.moving) held.onLow.insert(address);
        if (link.moving == Rendition::Low || (link.on == Rendition::Low && !link.moving)) {
            const auto [at, added] = held.by.emplace(address, &link);
            if (!added && link.judge.slowSeen() && !at->second->judge.slowSeen()) at->second = &link;
        }
    };
    for (const auto& [key, subscriber] : host.media.videoSubscribers) {
        // A subscription anyone could have forged moves nothing of its address's.
        if (!subscriber.proven()) continue;
        note(subscriber.ip, subscriber.link, bySubscribers);
        // Its paused TCP picture resumes (should the guest take it again) on the smaller picture only
        // where that is more than a try: where its link was seen too slow for the full one, or a
        // step down is still being checked. One moved down for a moment without a word (a cut)
        // would be held there by its TCP picture, which never tries the full one itself.
        if (subscriber.pausesTcp()) {
            const ReceiverLink& link = subscriber.link;
            const Rendition gets = link.moving.value_or(link.on);
            udpIn[subscriber.ip] = gets == Rendition::Low && link.judge.triesFullNext() ? Rendition::Full : gets;
        }
    }
    for (const VideoViewer& viewer : host.media.videoViewers) {
        if (!udpIn.count(viewer.address)) note(viewer.address, viewer.link, byViewers);
    }
    // Going down answers a loss, so it wins over a move up at the same address.
    auto heldLow = [&](const std::string& address, const Held& held) {
        return held.down.count(address) || (held.onLow.count(address) && !up.count(address));
    };
    // `subscription`: the one that follows (none for a TCP connection); its arrivals tell what
    // reached it since it subscribed while it is not judged yet (its guest still takes TCP). True
    // when it took over what another learnt.
    auto follow = [&](const std::string& address, ReceiverLink& link, bool tcp, VideoSubscriber* subscription) {
        if (link.moving) return false;
        const bool bySubscriber = heldLow(address, bySubscribers);
        const bool lower = bySubscriber || ((tcp || link.carried == 0) && heldLow(address, byViewers));
        if (lower && link.on == Rendition::Full) {
            link.moving = Rendition::Low;
            out.lowKeyframe = true;
            const Held& held = bySubscriber ? bySubscribers : byViewers;
            if (const auto by = held.by.find(address); by != held.by.end() && by->second != &link) {
                // What reached its UDP picture beside the TCP one that fell behind, and what the
                // TCP connection wrote: what the link carried of both.
                std::optional<LinkWindow> own;
                const bool unjudged = subscription && !subscription->pausesTcp() && !bySubscriber;
                if (const std::optional<LinkArrivals::Window> seen =
                        unjudged ? subscription->arrivals.take() : std::nullopt) {
                    own = LinkWindow{.arrivedShare = seen->share, .allArrivedShare = seen->allShare,
                                     .carried = seen->arrived + by->second->carried, .measured = true};
                }
                link.takeOver(*by->second, own);
                return true;
            }
        } else if (!lower && up.count(address) && link.on == Rendition::Low) {
            link.moving = Rendition::Full;
            out.fullKeyframe = true;
        }
        return false;
    };
    for (VideoViewer& viewer : host.media.videoViewers) {
        if (const auto paused = udpIn.find(viewer.address); paused != udpIn.end()) {
            viewer.link.on = paused->second;
            viewer.link.moving.reset();
            // What it carried before it paused says nothing of the UDP picture: the subscription's
            // own ceiling holds for the guest.
            viewer.link.lowCeiling = 0;
        } else {
            follow(viewer.address, viewer.link, true, nullptr);
        }
    }
    for (auto& [key, subscriber] : host.media.videoSubscribers) {
        // What it took over is kept for the guest's next subscription, as what it judged itself is.
        if (follow(subscriber.ip, subscriber.link, false, &subscriber)) learn(host, subscriber, nowMs);
    }
}

// The sound server may hold the recording up for a moment on a busy machine, and hands over what
// it kept at once after: the host sends sound until none came for this long.
constexpr int64_t kSoundStoppedMs = 2000;

// bit/s of sound a subscriber's guest is sent (over UDP, of its packets the share its link carries,
// or all over its sound connection), while the host sends sound. Its link is judged beside the
// sound it gets as a rule, not only beside what a window held: a guest subscribes to its sound
// with its picture and renews that every second, so one whose sound subscription has not come yet
// (lost on the way) gets it within seconds, and a held-up sound server sends nothing for a moment.
// Judged as a link without sound, a window then leaves the picture what the sound needs: a guest
// moved down so on a 3 Mbit/s link got the smaller picture at 2.3 Mbit/s beside 1.6 of sound, and
// showed nothing for 3.7 s.
int64_t soundTo(const Host& host, const VideoSubscriber& subscriber, int64_t nowMs)
    QN_REQUIRES(host.media.clientsMutex) {
    if (nowMs - host.media.soundSentMs.load() > kSoundStoppedMs) return 0;
    const std::string& ip = subscriber.ip;
    if (std::any_of(host.media.audioTcpClients.begin(), host.media.audioTcpClients.end(),
                    [&](const std::shared_ptr<platform::Socket>& client) {
                        return platform::peerAddress(*client).ip == ip;
                    })) {
        return kSoundBitsPerSecond;
    }
    if (std::none_of(host.media.audioSubscribers.begin(), host.media.audioSubscribers.end(),
                     [&](const auto& entry) { return entry.second.ip == ip; }) &&
        nowMs - subscriber.sinceMs >= kAudioSubscriberLifetimeMs) {
        return 0;
    }
    return static_cast<int64_t>(static_cast<double>(kSoundBitsPerSecond) * slowLinkSoundShare(host, ip).value_or(1));
}

// What a subscriber's link is sent of its sound after its window `w` (sound_share.h), said in the
// log when that goes below all of it or back. The sound comes first: while its link is not sent
// all of it, the smaller picture is raised for nobody's sake on it.
void followSoundShare(VideoSubscriber& subscriber, const LinkWindow& w, double lossBar, const std::string& who,
                      LinkAsk& ask, int64_t nowMs, LinkAskings& out) {
    SoundShare& sound = subscriber.sound;
    const ReceiverLink& link = subscriber.link;
    const bool before = sound.all();
    if (ask.move == Rendition::Full) {
        sound = SoundShare{};
    } else {
        followSound(sound, w, link.padTo > 0 || link.paddedBytes > 0, lossBar, nowMs);
    }
    if (before && !sound.all()) {
        const double packets = packetShareOf(sound.share);
        out.notes.push_back("Streaming host: " + who + " gets " + (packets < 1 ? percent(packets) + " of " : "") +
                            "the sound at 24 kHz mono (its link carries no more of it beside the smallest picture)");
    } else if (!before && sound.all()) {
        out.notes.push_back("Streaming host: " + who + " gets all of the sound again");
    }
    if (!sound.all()) ask.lowStep = std::min(ask.lowStep, 0);
}

// A subscriber's window as judged: by what it says arrived when it says so, else by what it asked
// for again.
LinkWindow subscriberWindow(Host& host, VideoSubscriber& subscriber, int32_t fullRate, int64_t sound,
                            uint64_t fragments, int64_t elapsed, int64_t nowMs) QN_REQUIRES(host.media.clientsMutex) {
    ReceiverLink& link = subscriber.link;
    FragmentLoss& loss = subscriber.loss;
    LinkWindow window;
    window.fragments = fragments;
    window.pictures = loss.frames;
    window.share = std::min(1.0, static_cast<double>(loss.asked) / static_cast<double>(loss.sent));
    if (const std::optional<double> keyShare = loss.takeKeyframeShare()) {
        window.share = std::max(window.share, *keyShare);
    }
    window.on = link.on;
    window.rate = link.on == Rendition::Full ? fullRate : host.media.lowRate.bitrate;
    // What a move up needs its link to carry: the full picture as it is sent, or as it is set
    // where it is sent at less (nobody takes it now, and it is measured at next to nothing).
    window.fullRate = std::max<int64_t>(host.media.measuredBitrate.load(), fullRate);
    window.lowNearFull = host.media.lowRate.nearFull(fullRate);
    window.lowAtCeiling = host.media.lowRate.atCeiling();
    window.lowUsed = host.media.lowMeasuredBitrate.load();
    window.sound = sound;
    // Its TCP picture shares its link while the guest takes it, and while what was written to it
    // still drains after it paused.
    window.twice =
        std::any_of(host.media.videoViewers.begin(), host.media.videoViewers.end(), [&](const VideoViewer& viewer) {
            return viewer.address == subscriber.ip &&
                   (!subscriber.pausesTcp() || nowMs - viewer.link.lastWriteMs < kTcpLinkWindowMs * 2);
        });
    if (subscriber.arrivals.reporting()) {
        window.reports = true;
        window.stalled = subscriber.arrivals.stalled(nowMs);
        window.silent = subscriber.arrivals.silent(nowMs);
        if (const std::optional<LinkArrivals::Window> arrived = subscriber.arrivals.take()) {
            window.arrivedShare = arrived->share;
            window.allArrivedShare = arrived->allShare;
            window.carried = arrived->arrived;
            window.sent = arrived->sent;
            window.wire = arrived->wire;
            window.queuedMs = arrived->queuedMs;
            window.spanMs = elapsed;
            window.measured = true;
        }
    } else {
        window.stalled = link.keyframeAsks >= kStalledKeyframeAsks;
        window.carried = static_cast<int64_t>(
            (static_cast<double>(loss.sent * net::kFragmentPayloadSize) + static_cast<double>(link.paddedBytes)) *
            (1 - window.share) * 8000 / static_cast<double>(elapsed));
    }
    return window;
}

// Whose link a subscription's is, for what is learnt of it: its key's receiver, or the address of a
// guest that sends no key.
std::string learntLinkKey(const std::string& keyOwner, const std::string& ip) {
    return keyOwner.empty() ? "address " + ip : keyOwner;
}

// Keeps what was learnt of a judged subscriber's link for the guest's next subscription, and lets
// go of what nobody renewed for long; at most kMostLearntLinks, the oldest going first.
void learn(Host& host, const VideoSubscriber& subscriber, int64_t nowMs) QN_REQUIRES(host.media.clientsMutex) {
    std::erase_if(host.media.learntLinks, [nowMs](const auto& entry) { return nowMs - entry.second.atMs > kLearntLinkMs; });
    host.media.learntLinks[learntLinkKey(subscriber.keyOwner, subscriber.ip)] =
        LearntLink{subscriber.link.learnt(), nowMs, subscriber.ip};
    while (host.media.learntLinks.size() > kMostLearntLinks) {
        host.media.learntLinks.erase(std::min_element(host.media.learntLinks.begin(), host.media.learntLinks.end(),
                                                [](const auto& a, const auto& b) { return a.second.atMs < b.second.atMs; }));
    }
}

// What the guests on clean links other than `key` lost of windows that overlap [fromMs, toMs], into
// `window`; windows older than any judged now are let go. A window that lost more than any
// congestion allows is no clean link's.
void sharedLoss(Host& host, const std::string& key, int64_t fromMs, int64_t toMs, LinkWindow& window)
    QN_REQUIRES(host.media.clientsMutex) {
    std::deque<CleanWindowLoss>& windows = host.media.cleanWindows;
    while (!windows.empty() && windows.front().toMs < toMs - kLongestLinkWindowMs) windows.pop_front();
    double lost = 0;
    for (const CleanWindowLoss& w : windows) {
        if (w.who == key || w.toMs <= fromMs || w.fromMs >= toMs || w.lost > kCutLossShare) continue;
        lost += w.lost * static_cast<double>(w.fragments);
        window.cleanFragments += w.fragments;
    }
    if (window.cleanFragments > 0) window.cleanLost = lost / static_cast<double>(window.cleanFragments);
}

// Judges a UDP subscriber's window once it is over.
void judgeSubscriber(Host& host, const std::string& key, VideoSubscriber& subscriber, int32_t fullRate, int64_t nowMs,
                     LinkAskings& out) QN_REQUIRES(host.media.clientsMutex) {
    ReceiverLink& link = subscriber.link;
    FragmentLoss& loss = subscriber.loss;
    if (link.windowStartMs < 0) {
        // A new subscriber's first window (its start, a keyframe it waits for) is not judged.
        link.windowStartMs = nowMs + kLinkWindowMs;
        loss.restart();
        subscriber.arrivals.restart();
        link.keyframeAsks = 0;
        return;
    }
    const int64_t elapsed = nowMs - link.windowStartMs;
    if (elapsed < 0) {
        loss.restart();
        subscriber.arrivals.restart();
        link.keyframeAsks = 0;
        return;
    }
    // A window that waits for a switch says nothing of either rendition. Copies that fill the link
    // count as what it was sent: a window filled up to see ends as soon as it shows something. A
    // guest on the smaller picture to be tried on the full one is, at its first window measured.
    const uint64_t sent = loss.sent + static_cast<uint64_t>(link.paddedBytes) / net::kFragmentPayloadSize;
    const bool triesFull = link.on == Rendition::Low && link.judge.triesFullNext() &&
                           subscriber.arrivals.reporting() && elapsed >= kLinkWindowMs;
    // A window filled up to see is judged as soon as it holds enough fragments to show a loss: the
    // copies may be more than the link carries, and crowd out its sound while they last.
    const bool filledEnough = link.padTo > 0 && elapsed >= kLinkWindowMs && sent >= kLeastJudgedFragments;
    // A link that lost most of what it was sent (it fell to far less than it gets) is judged before
    // its window is over: its sound loses as much meanwhile.
    const std::optional<double> arrivedSoFar = subscriber.arrivals.arrivedSoFar();
    const bool mostLost = elapsed >= kLinkWindowMs / 2 && arrivedSoFar && *arrivedSoFar < 1 - kMostNoise;
    if (!link.moving && (windowJudged(sent, elapsed) || triesFull || filledEnough || mostLost)) {
        const int64_t sound = soundTo(host, subscriber, nowMs);
        LinkWindow window = subscriberWindow(host, subscriber, fullRate, sound, sent, elapsed, nowMs);
        sharedLoss(host, key, link.windowStartMs, nowMs, window);
        link.carried = window.carried;
        const double lossBar = link.judge.lossBar(window);
        LinkAsk ask = link.judge.judge(window, nowMs);
        followSoundShare(subscriber, window, lossBar, key, ask, nowMs, out);
        if (window.on == Rendition::Full && window.measured && link.padTo == 0 && ask == LinkAsk{}) {
            host.media.cleanWindows.push_back(
                {key, link.windowStartMs, nowMs, 1 - window.allArrivedShare, window.fragments});
        }
        // A window that measured next to nothing left beside the sound leaves the picture its
        // floor, not a rate unknown.
        const int64_t budget =
            window.measured ? std::max<int64_t>(window.pictureBudget(), kLowestLowBitrate) : window.pictureBudget();
        if (ask.carries > 0) ask.carries = std::max<int64_t>(ask.carries, kLowestLowBitrate);
        if (link.on == Rendition::Low && ask.lowStep > 0) link.lowCarried = budget;
        // Back down from the full picture, it starts where its link was seen to carry the
        // smaller one: what reached it of the full picture says less (it asks for little once
        // it stalls).
        const int64_t startBelow = link.lowCarried > 0 ? std::min(budget, link.lowCarried) : budget;
        apply(host, link, ask, fullRate, startBelow, nowMs, out, key,
              reasonText(ask, window, link.judge.noise(), subscriber.arrivals.withoutPictureMs(nowMs),
                         link.keyframeAsks));
        learn(host, subscriber, nowMs);
    } else if (elapsed < kLongestLinkWindowMs) {
        return;
    } else {
        subscriber.arrivals.restart();
    }
    loss.restart();
    link.keyframeAsks = 0;
    link.paddedBytes = 0;
    link.windowStartMs = nowMs;
}

// Judges a TCP viewer's window once it is over. `alsoUdp`: its guest also starts its UDP picture,
// so its link carries the picture twice; `udpReportMs`: when the guest's own UDP subscription last
// said what reached it (-1: never).
void judgeViewer(Host& host, VideoViewer& viewer, bool alsoUdp, int64_t udpReportMs, int32_t fullRate, int64_t nowMs,
                 LinkAskings& out) QN_REQUIRES(host.media.clientsMutex) {
    ReceiverLink& link = viewer.link;
    const int64_t rate = link.on == Rendition::Full ? fullRate : host.media.lowRate.bitrate;
    if (const auto sender = host.media.mediaSenders.find(viewer.socket.get());
        sender != host.media.mediaSenders.end()) {
        const uint64_t written = sender->second->takeWritten();
        link.written += written;
        if (written > 0) link.lastWriteMs = nowMs;
        // A connection that holds more than its picture's rate for a while is behind already,
        // long before its queue overflows (a megabyte is seconds of a slow link).
        if (rate > 0 && sender->second->queued() * 8000 / static_cast<uint64_t>(rate) > kTcpBehindMs) {
            link.fellBehind = true;
        }
    }
    if (viewer.socket) {
        if (const std::optional<int64_t> since = platform::sinceAcknowledgedMs(*viewer.socket)) {
            viewer.heardMs = nowMs - *since;
        }
    }
    // Only where the guest's UDP picture reports too: a connection's acknowledgements alone also
    // stop while the kernel's retries back off on a link too slow for what it is sent.
    if (udpReportMs >= 0 && viewer.heardMs >= 0 && nowMs - std::max(viewer.heardMs, udpReportMs) >= kSilentMs) {
        viewer.quietMs = nowMs;
    }
    if (link.windowStartMs < 0) link.windowStartMs = nowMs;
    const int64_t elapsed = nowMs - link.windowStartMs;
    if (elapsed < kTcpLinkWindowMs) return;
    if (!link.moving && !viewer.waitingForKeyframe) {
        link.carried = static_cast<int64_t>(link.written * 8000 / static_cast<uint64_t>(elapsed)) / (alsoUdp ? 2 : 1);
        // One that carried well past its picture's rate holds more than it should only for a
        // moment its link carried nothing (a cut): it is catching up, not falling behind.
        if (rate > 0 && static_cast<double>(link.carried) >= static_cast<double>(rate) * kTcpCatchingUpShare) {
            link.fellBehind = false;
        }
        LinkWindow window;
        window.share = link.fellBehind ? 1.0 : 0.0;
        // One that fell behind without a word from its guest's end all window long (not one
        // acknowledgement: its link carried nothing either way for a moment) says nothing of what
        // the link carries, as a UDP guest that says nothing does not: a slow link acknowledges
        // what it carries all along. Taken for a slow link, a cut of a few seconds would hold the
        // guest's pictures, this one and its UDP one, on the smaller picture until a fill shows the
        // link carries the full one. A word from its UDP subscription counts too: a link flooded
        // by the UDP picture starting beside it loses the connection's segments so often that the
        // kernel's retries back off for seconds, while the guest's reports still come; taken for
        // a cut, the connection was never moved down and died of its unacknowledged bytes. Nor
        // does one that wrote nothing since its guest's end last said nothing for a while: after a
        // cut the guest's reports come again at once, but the kernel's retries, backed off while
        // the link carried nothing, resume only up to seconds later.
        window.silent = link.fellBehind && link.written == 0 && viewer.heardMs >= 0 &&
                        ((viewer.heardMs <= link.windowStartMs && udpReportMs <= link.windowStartMs) ||
                         (viewer.quietMs >= 0 && link.lastWriteMs < viewer.quietMs));
        window.on = link.on;
        window.rate = rate;
        window.fullRate = fullRate;
        window.twice = alsoUdp;
        window.lowNearFull = host.media.lowRate.nearFull(fullRate);
        window.lowAtCeiling = host.media.lowRate.atCeiling();
        window.lowUsed = host.media.lowMeasuredBitrate.load();
        // A connection carries what it is given: only when it fell behind does that say what
        // the link carries.
        LinkAsk ask = link.judge.judge(window, nowMs);
        // What it carried as it fell off the full picture bounds what a fill of the guest's UDP
        // picture must carry before that is tried on the full one: a fill at the smaller picture's
        // lowest rates that lost nothing says nothing of a link that carried 1.3 Mbit/s of 8.
        if (ask.move == Rendition::Low && link.fellBehind && link.carried > 0) {
            link.judge.fellShortOfFull(link.carried);
        }
        ask.padTo = 0;
        // One that fell behind before it wrote a picture whole carried next to nothing.
        apply(host, link, ask, fullRate, link.fellBehind ? std::max<int64_t>(link.carried, kLowestLowBitrate) : 0,
              nowMs, out, "the TCP viewer at " + viewer.address,
              link.fellBehind ? "its connection fell behind; it carried " + kilobits(link.carried)
                              : "its connection kept up");
    }
    link.fellBehind = false;
    link.written = 0;
    link.windowStartMs = nowMs;
}

}  // namespace

LinkAskings judgeLinks(Host& host, int32_t fullRate, int64_t nowMs) QN_REQUIRES(host.media.clientsMutex) {
    LinkAskings out;
    std::set<std::string> udpNotInUse;  // guests that take their picture over TCP while UDP starts
    std::set<std::string> udpInUse;  // guests that take it over UDP: their TCP connections wait
    std::set<std::string> onTcp;
    for (const VideoViewer& viewer : host.media.videoViewers) onTcp.insert(viewer.address);
    std::map<std::string, int64_t> udpReports;  // when each guest's own UDP subscriptions last reported
    for (auto& [key, subscriber] : host.media.videoSubscribers) {
        if (subscriber.proven()) {
            int64_t& reported = udpReports.try_emplace(subscriber.ip, -1).first->second;
            reported = std::max(reported, subscriber.arrivals.latestReportMs());
        }
        if (subscriber.proven() && !subscriber.pausesTcp()) udpNotInUse.insert(subscriber.ip);
        if (subscriber.pausesTcp()) udpInUse.insert(subscriber.ip);
        // Only a subscription shown to be its device's own is judged: what a forged one asks for
        // and loses says nothing of any guest's link. Nor is one whose guest still takes its
        // picture over TCP, its UDP picture not yet shown to reach it: what it loses meanwhile
        // (beside the same picture over TCP, on a link that carries it twice) says nothing of
        // what the UDP picture alone would lose, and a move down for it would need a check it
        // cannot get while the TCP picture still drains. Its TCP connection is judged meanwhile.
        // Once shown and in use, its first window starts.
        if (!subscriber.proven() || (!subscriber.pausesTcp() && onTcp.count(subscriber.ip) != 0)) {
            subscriber.link.windowStartMs = -1;
            continue;
        }
        judgeSubscriber(host, key, subscriber, fullRate, nowMs, out);
    }
    for (VideoViewer& viewer : host.media.videoViewers) {
        // A guest that takes its picture over UDP is judged by its UDP picture alone: its TCP
        // connection carries none of it, so what it carries says nothing of the link, nor moves
        // the rate of the smaller picture the guest may get.
        if (udpInUse.count(viewer.address) != 0) {
            // What it still writes (the message under way as it paused) loads the link a while.
            if (const auto sender = host.media.mediaSenders.find(viewer.socket.get());
                sender != host.media.mediaSenders.end() && sender->second->takeWritten() > 0) {
                viewer.link.lastWriteMs = nowMs;
            }
            viewer.link.windowStartMs = -1;
            viewer.link.fellBehind = false;
            viewer.link.written = 0;
            continue;
        }
        const auto reported = udpReports.find(viewer.address);
        judgeViewer(host, viewer, udpNotInUse.count(viewer.address) != 0,
                    reported == udpReports.end() ? -1 : reported->second, fullRate, nowMs, out);
    }
    keepAddressesTogether(host, nowMs, out);
    const bool lowTaken =
        std::any_of(host.media.videoSubscribers.begin(), host.media.videoSubscribers.end(),
                    [](const auto& entry) { return entry.second.link.takes(Rendition::Low); }) ||
        std::any_of(host.media.videoViewers.begin(), host.media.videoViewers.end(),
                    [](const VideoViewer& viewer) { return viewer.link.takes(Rendition::Low); });
    keepUnderCeilings(host);
    if (!lowTaken && host.media.lowRate.bitrate > 0) {
        host.media.lowRate.stop();
        host.media.lowFrameHistory.clear();
        host.media.lowFrameHistoryOrder.clear();
    }
    host.media.lowBitrate.store(host.media.lowRate.bitrate);
    return out;
}

void forgetWhatWasLearnt(Host& host, const std::string& keyOwner, const std::string& address) {
    MutexLock lock(host.media.clientsMutex);
    host.media.learntLinks.erase(learntLinkKey(keyOwner, address));
    host.media.learntLinks.erase(learntLinkKey("", address));
}

namespace {

// A new picture of a guest starts on the lower rendition (at its next keyframe): that is made, for a
// link that carried `carried` bit/s of it (0: unknown), unless it is made already.
void startsOnLower(Host& host, int32_t fullRate, int64_t carried) QN_REQUIRES(host.media.clientsMutex) {
    if (host.media.lowRate.bitrate <= 0) {
        host.media.lowRate.start(fullRate, carried);
        keepUnderCeilings(host);
        host.media.lowBitrate.store(host.media.lowRate.bitrate);
    }
    host.media.lowKeyframeWanted.store(true);
}

}  // namespace

bool startFromWhatWasLearnt(Host& host, VideoSubscriber& subscriber, int32_t fullRate, int64_t nowMs) {
    const auto found = host.media.learntLinks.find(learntLinkKey(subscriber.keyOwner, subscriber.ip));
    if (found == host.media.learntLinks.end() || nowMs - found->second.atMs > kLearntLinkMs) return false;
    const ReceiverLink& learnt = found->second.link;
    ReceiverLink& link = subscriber.link;
    link.judge = learnt.judge;
    link.lowCarried = learnt.lowCarried;
    link.lowCeiling = learnt.lowCeiling;
    if (learnt.on == Rendition::Low) {
        link.switchAt(host.media.nextFrameId, Rendition::Low);
        startsOnLower(host, fullRate, learnt.lowCarried);
    }
    return true;
}

void startFromWhatWasLearnt(Host& host, VideoViewer& viewer, int32_t fullRate, int64_t nowMs) {
    const ReceiverLink* found = nullptr;
    for (const auto& [key, subscriber] : host.media.videoSubscribers) {
        if (subscriber.ip == viewer.address && subscriber.proven() && subscriber.link.takes(Rendition::Low)) {
            found = &subscriber.link;
        }
    }
    const LearntLink* newest = nullptr;
    for (const auto& [key, learnt] : host.media.learntLinks) {
        if (learnt.ip == viewer.address && learnt.link.on == Rendition::Low && nowMs - learnt.atMs <= kLearntLinkMs &&
            (!newest || learnt.atMs > newest->atMs)) {
            newest = &learnt;
        }
    }
    if (!found && newest) found = &newest->link;
    if (!found) return;
    ReceiverLink& link = viewer.link;
    link.on = Rendition::Low;
    link.moving.reset();
    link.takeOver(*found);
    startsOnLower(host, fullRate, found->lowCarried);
}

void landMove(VideoSubscriber& subscriber, uint32_t frameId, int64_t nowMs) {
    ReceiverLink& link = subscriber.link;
    if (!link.moving) return;
    link.switchAt(frameId, *link.moving);
    subscriber.loss.restart(frameId);
    subscriber.arrivals.restart(frameId);
    link.windowStartMs = nowMs;
}

void landMove(VideoViewer& viewer, int64_t nowMs) {
    ReceiverLink& link = viewer.link;
    if (!link.moving) return;
    link.on = *link.moving;
    link.moving.reset();
    link.windowStartMs = nowMs;
    link.fellBehind = false;
}

void fillLink(Host& host, ReceiverLink& link, uint32_t frameId, size_t sentBytes, int64_t nowMs,
              std::vector<std::vector<uint8_t>>& copies) QN_REQUIRES(host.media.clientsMutex) {
    const int64_t last = link.lastPictureMs;
    link.lastPictureMs = nowMs;
    if (link.padTo <= 0 || last < 0 || link.on != Rendition::Low) return;
    // Owed since the last picture, less what this one sends; at most a tenth of a second ahead.
    link.padBudget = std::min(link.padBudget + link.padTo / 8 * std::min<int64_t>(nowMs - last, 100) / 1000 -
                                  static_cast<int64_t>(sentBytes),
                              link.padTo / 80);
    for (const uint32_t id : host.media.lowFrameHistoryOrder) {
        if (link.padBudget < static_cast<int64_t>(net::kFragmentPayloadSize)) return;
        // Well before the guest's next frame, so it has it (or has given it up).
        if (net::wrappedDistance(frameId, id) < 30) return;
        const auto found = host.media.lowFrameHistory.find(id);
        if (found == host.media.lowFrameHistory.end() || found->second.empty()) continue;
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

}  // namespace qn::host
