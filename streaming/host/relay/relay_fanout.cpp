/*
 * Carries pictures, sound and JSON to the relay's guests. The capture threads come in through
 * relayFeed(), one finished frame is shared by the queues of the guests that need it, and each
 * guest's writer thread empties its queue into the socket. A queue that grows too long for video
 * lowers the shared rate cap, which the host loop raises again after a quiet time. The relay's
 * mutex guards the guest list and each guest's sendMutex its queue; the list is copied and its
 * lock released before a queue is touched.
 */
#include "streaming/host/relay/relay_fanout.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "foundation/log.h"
#include "platform/power.h"
#include "streaming/host/host_record.h"
#include "streaming/host/json_answer.h"
#include "streaming/host/stream_limits.h"
#include "streaming/host/virtual_pads.h"
#include "streaming/net/relay_frame.h"
#include "streaming/net/websocket.h"

namespace qn::host {

namespace {

constexpr int64_t kCutIntervalMs = 500;
constexpr int64_t kRaiseQuietMs = 5000;
constexpr auto kTick = std::chrono::milliseconds(1000);

// The payload is wrapped twice: in a relay frame that tells its kind, then in a binary WebSocket
// frame. The result holds nothing about one guest, so a broadcast can share it.
std::vector<uint8_t> binaryRelayMessage(uint8_t kind, const void* data, size_t size) {
    const std::vector<uint8_t> frame = net::makeRelayFrame(kind, data, size);
    return net::makeWebSocketFrame(net::kWsBinary, frame.data(), frame.size());
}

}  // namespace

// This limit ends the session, whereas relayBroadcastAt() merely skips frames above its own cap. A
// frame that lands exactly on the limit still fits. The closing happens outside the block because
// closeGuestQueue() takes the same mutex.
void queueGuestFrame(RelayGuest& guest, std::vector<uint8_t> frame) {
    auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(frame));
    bool fits = false;
    {
        MutexLock lock(guest.sendMutex);
        if (guest.closed) return;
        fits = guest.queuedBytes + shared->size() <= kRelayConnectionQueueLimit;
        if (fits) {
            guest.queuedBytes += shared->size();
            guest.sendQueue.push_back(std::move(shared));
        }
    }
    if (fits) {
        guest.sendSignal.notify_all();
        return;
    }
    // A peer may close a connection whose other end does not read (RFC 6455 7.1.7); what was
    // queued goes with the session.
    closeGuestQueue(guest);
    guest.socket->shutdown();
}

void closeGuestQueue(RelayGuest& guest) {
    // Declared outside the block so that the frames are freed after the lock is released.
    std::deque<std::shared_ptr<const std::vector<uint8_t>>> dropped;
    {
        MutexLock lock(guest.sendMutex);
        guest.closed = true;
        dropped.swap(guest.sendQueue);
        guest.queuedBytes = 0;
    }
    guest.sendSignal.notify_all();
}

void sendGuestJson(RelayGuest& guest, const std::string& json) {
    queueGuestFrame(guest, binaryRelayMessage(net::kRelayJson, json.data(), json.size()));
}

// The pointer is taken by value so the guest outlives its writer. Closing wins over waiting
// frames: once closed is set, nothing further is taken from the queue.
void writeGuest(std::shared_ptr<RelayGuest> guest) {
    for (;;) {
        std::shared_ptr<const std::vector<uint8_t>> frame;
        {
            MutexLock lock(guest->sendMutex);
            lock.wait(guest->sendSignal,
                      [&]() QN_REQUIRES(guest->sendMutex) { return guest->closed || !guest->sendQueue.empty(); });
            if (guest->closed) return;
            frame = std::move(guest->sendQueue.front());
            guest->sendQueue.pop_front();
        }
        const bool sent = platform::sendAll(*guest->socket, frame->data(), frame->size());
        {
            MutexLock lock(guest->sendMutex);
            // A frame counts as queued until its send returns, so a stalled send still weighs on
            // the limits. closeGuestQueue() may have set the count to zero meanwhile, and without
            // the minimum the unsigned subtraction would wrap round.
            guest->queuedBytes -= std::min<uint64_t>(guest->queuedBytes, frame->size());
        }
        guest->sendSignal.notify_all();  // for whoever waits for the guest to catch up
        if (!sent) {
            // Ends the guest's session, whose reader sees the socket close.
            guest->socket->shutdown();
            return;
        }
    }
}

// 10,000,000 becomes 7,000,000, while 2,000,000 would give 1,400,000 and is held at the floor. The
// product is taken in 64 bits because a cap above some 306 million times 7 does not fit in 32.
int32_t cutRelayBitrate(int32_t cap) {
    return static_cast<int32_t>(std::max<int64_t>(kRelayLowestBitrate, int64_t{cap} * 7 / 10));
}

// 10,000,000 becomes 11,000,000, or 10,500,000 if that is the target.
int32_t raisedRelayBitrate(int32_t cap, int32_t target) {
    return static_cast<int32_t>(std::min<int64_t>(target, int64_t{cap} + cap / 10));
}

void relayBroadcast(Relay& relay, int kind, const uint8_t* data, size_t size, bool keyframe) {
    relayBroadcastAt(relay, kind, data, size, keyframe, relay.clock.now());
}

void relayBroadcastAt(Relay& relay, int kind, const uint8_t* data, size_t size, bool keyframe, int64_t nowMs) {
    const bool video = kind == net::kRelayVideo;
    std::vector<std::shared_ptr<RelayGuest>> receivers;
    {
        MutexLock lock(relay.mutex);
        for (const auto& [id, guest] : relay.guests) {
            // Guests are held by shared pointer, so one that leaves after the lock is released
            // stays valid through the loop below; its closed flag is checked there.
            if (guest->welcomed && !(video ? guest->videoOverUdp : guest->audioOverUdp).load()) {
                receivers.push_back(guest);
            }
        }
    }
    if (receivers.empty()) return;
    const auto message =
        std::make_shared<const std::vector<uint8_t>>(binaryRelayMessage(static_cast<uint8_t>(kind), data, size));
    for (const std::shared_ptr<RelayGuest>& guest : receivers) {
        bool overflowed = false;
        {
            MutexLock lock(guest->sendMutex);
            if (guest->closed) continue;
            if (video) {
                // After an overflow the guest's decoder can only start again at a keyframe.
                if (guest->waitingForKeyframe && !keyframe) continue;
                // The queue is measured before this frame is added, so it may pass the cap by one
                // frame. A keyframe ends the wait only if the queue has drained to the cap by
                // then; otherwise the guest goes on waiting and another cut is asked for.
                overflowed = guest->queuedBytes > kRelayQueueCap;
                guest->waitingForKeyframe = overflowed;
            } else if (guest->queuedBytes > kRelayQueueCap) {
                continue;  // this packet is lost for the slow guest
            }
            if (!overflowed) {
                guest->queuedBytes += message->size();
                guest->sendQueue.push_back(message);
            }
        }
        if (overflowed) {
            cutRelayRate(relay, nowMs);
        } else {
            guest->sendSignal.notify_all();
        }
    }
}

bool relayGuestsNeedVideo(Relay& relay) {
    MutexLock lock(relay.mutex);
    return std::any_of(relay.guests.begin(), relay.guests.end(),
                       [](const auto& entry) { return entry.second->welcomed && !entry.second->videoOverUdp.load(); });
}

// The functions hold a plain reference, so the host must outlive the feed. Each call takes its own
// hold on the current relay, which keeps the record alive if remote co-op is stopped meanwhile.
RelayFeed relayFeed(Host& host) {
    RelayFeed feed;
    feed.takesPicture = [&host] {
        const std::shared_ptr<Relay> relay = host.currentRelay();
        return relay && relayGuestsNeedVideo(*relay);
    };
    feed.picture = [&host](const uint8_t* message, size_t size, bool keyframe) {
        if (std::shared_ptr<Relay> relay = host.currentRelay()) {
            relayBroadcast(*relay, net::kRelayVideo, message, size, keyframe);
        }
    };
    feed.sound = [&host](const uint8_t* packet, size_t size) {
        if (std::shared_ptr<Relay> relay = host.currentRelay())
            relayBroadcast(*relay, net::kRelayAudio, packet, size, false);
    };
    return feed;
}

// After a cut at 1000 ms, calls up to 1499 ms do nothing and one at 1500 ms cuts again. A cap of
// zero stays zero, since there is no limit to lower, but the keyframe is still requested.
void cutRelayRate(Relay& relay, int64_t nowMs) {
    // Only the capture thread cuts, so reading and then storing the time needs no exchange.
    if (nowMs - relay.lastBitrateCutMs.load() < kCutIntervalMs) return;
    relay.lastBitrateCutMs.store(nowMs);
    const int32_t cap = relayBitrateCap.load();
    if (cap > 0) relayBitrateCap.store(cutRelayBitrate(cap));
    if (std::shared_ptr<Host> h = relay.lockHost()) h->media.requestKeyframe();
}

void relayHostLoop(Relay& relay) {
    // Remote co-op must not end because the computer fell asleep while nobody touched it.
    static std::atomic<bool> toldNoStayAwake{false};
    platform::StayAwake awake;
    std::string why;
    // The static flag limits the message to once per process, however many relays are started. It
    // is set only when keeping awake has failed.
    if (!awake.acquire("Remote co-op is running", why) && !toldNoStayAwake.exchange(true)) {
        log("Remote co-op: cannot keep the computer awake while players are connected: " + why);
    }
    // Starting from now puts the first raise more than five seconds after the loop begins.
    int64_t lastRaiseMs = relay.clock.now();
    for (;;) {
        {
            MutexLock lock(relay.stopMutex);
            // A stop ends the wait before the second is over.
            if (lock.waitFor(relay.stopSignal, kTick, [&relay] { return !relay.running.load(); })) break;
        }
        relayHostLoopTick(relay, relay.clock.now(), lastRaiseMs);
    }
    awake.release();
}

// The time is passed in so that a test can run ticks without waiting. Guests and overdue seats are
// collected under the relay's mutex, and the host's state is locked only after that is released,
// so the two are not held together.
void relayHostLoopTick(Relay& relay, int64_t nowMs, int64_t& lastRaiseMs) {
    std::vector<std::shared_ptr<RelayGuest>> welcomed;
    std::vector<std::string> expired;
    {
        MutexLock lock(relay.mutex);
        for (const auto& [id, guest] : relay.guests) {
            if (guest->welcomed) welcomed.push_back(guest);
        }
        for (auto entry = relay.reconnectDeadlines.begin(); entry != relay.reconnectDeadlines.end();) {
            // A deadline equal to the present time has passed.
            if (entry->second > nowMs) {
                ++entry;
                continue;
            }
            expired.push_back(entry->first);
            entry = relay.reconnectDeadlines.erase(entry);
        }
    }
    std::shared_ptr<Host> h = relay.lockHost();
    if (h && !expired.empty()) {
        {
            MutexLock lock(h->stateMutex);
            if (h->session) {
                for (const std::string& deviceId : expired) h->session->leave(deviceId);
            }
        }
        updateVirtualPads(*h);
        h->postChanged();
    }
    if (welcomed.empty()) {
        // With nobody welcomed the limit is lifted, so a slow guest who left does not hold down
        // the next one.
        relayBitrateCap.store(0);
        return;
    }
    const int32_t cap = relayBitrateCap.load();
    // Both times must be more than five seconds back. With ticks each second and a cut at 10,000
    // ms, the tick at 15,000 is too early, 16,000 raises, and the next raise comes at 22,000.
    if (cap > 0 && nowMs - relay.lastBitrateCutMs.load() > kRaiseQuietMs && nowMs - lastRaiseMs > kRaiseQuietMs) {
        relayBitrateCap.store(raisedRelayBitrate(cap, targetBitrate.load()));
        lastRaiseMs = nowMs;
    }
    nlohmann::json ping = {{"t", static_cast<double>(nowMs)}, {"type", "ping"}};
    const int32_t measured = h ? h->media.measuredBitrate.load() : 0;
    if (measured != 0) {
        const int32_t target = targetBitrate.load();
        const int32_t limit = relayBitrateCap.load();
        ping["bitrate"] = measured;
        // Guests are told the rate in force: a target of 20,000,000 under a cap of 7,000,000 is
        // sent as 7,000,000.
        ping["targetBitrate"] = limit <= 0 ? target : std::min(target, limit);
    }
    const std::string text = compactJson(ping);
    for (const std::shared_ptr<RelayGuest>& guest : welcomed) sendGuestJson(*guest, text);
}

}  // namespace qn::host
