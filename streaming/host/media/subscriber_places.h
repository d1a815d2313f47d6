#pragma once
// Room in a UDP subscriber table, of the picture or of the sound. Anyone on the network can
// forge a subscription from a device's address with a port of their choosing, and the host sends
// to every subscriber: without a bound, each port named would multiply what the device's address
// receives. An address gets as many subscriptions of a kind as devices receive media there
// (mediaReceiversAt, device_rights.h): a device needs one.
//
// A subscription that carries its receiver's key (media_keys.h) always has its place: it takes
// that of the receiver's older one, of any whose key no longer stands, and of those without a key
// that the address has no more places for. A subscription without a key (an older guest's, or a
// stranger's) has the places of the receivers there that are not keyed (that never sent their key
// nor said they take one); from a full address it takes the place of the oldest one without a key
// that does not keep it, and it leaves once its address has no such place left. Such a
// subscription keeps its place while its device renews it and it has shown itself to be the
// device's own (what shows that differs by kind: `keeps`), so a stranger's forged ones never push
// an older guest's own out; with no place to take, the newcomer is turned away. Ports that answer
// "unreachable" leave the table as they do (platform::takeUnreachable), on the word of the
// subscriber's own address and never for one with a key.
//
// A run of newcomers (a new subscription less than kNewcomerRunGapMs after the one before) is told
// to the user once, and one without a key asks for a keyframe only as the first of its run.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/sockets.h"
#include "streaming/host/media_keys.h"

namespace qn::host {

// A subscription not renewed for this long no longer keeps its place (guests renew every one or
// two seconds).
inline constexpr int64_t kPlaceRenewalMs = 3000;
// A subscription that has had its media this long without its port answering "unreachable" is
// its device's own as far as the host can tell (a forged one's port on the device is usually
// closed, and answers at the first datagram).
inline constexpr int64_t kSettledMs = 1000;

inline constexpr int64_t kNewcomerRunGapMs = 2000;

// Whether a new subscription at nowMs starts a run of newcomers; notes it in `latestMs`.
inline bool startsRun(int64_t& latestMs, int64_t nowMs) {
    const bool starts = nowMs - latestMs >= kNewcomerRunGapMs;
    latestMs = nowMs;
    return starts;
}

// Whether a "port unreachable" answer ends a subscription: only one without a key, and only on the
// word of its own address (anyone on the network can send such an answer about any port).
template <typename Subscriber>
bool unreachableEnds(const Subscriber& subscriber, const platform::Unreachable& answer) {
    return subscriber.keyOwner.empty() && answer.reportedBy == subscriber.ip;
}

// Whether a subscription in the table keeps its place as a datagram of `sender` renews it: one
// without a key only while its address has places for such (every receiver there may have become
// keyed since it came).
template <typename Subscriber>
bool holdsPlace(const Subscriber& subscriber, const ControlSender& sender) {
    return !subscriber.keyOwner.empty() || !sender.owner.empty() || sender.unkeyedPlaces > 0;
}

// Takes the subscriptions that `compete` out of the table (into `removed`), the oldest first,
// until at most `most` of them are left: only those that do not keep their place, or any with
// `evenKept`. False when more are left.
template <typename Subscriber, typename Competes, typename Keeps>
bool thinOut(std::map<std::string, Subscriber>& table, Competes competes, size_t most, Keeps keeps, bool evenKept,
             std::vector<Subscriber>& removed) {
    for (;;) {
        size_t taken = 0;
        auto oldest = table.end();
        bool oldestKept = true;
        for (auto it = table.begin(); it != table.end(); ++it) {
            if (!competes(it->second)) continue;
            ++taken;
            const bool kept = keeps(it->second);
            if (kept && !evenKept) continue;
            // Those that do not keep their place give way before those that do.
            if (oldest == table.end() || (oldestKept && !kept) ||
                (oldestKept == kept && it->second.sinceMs < oldest->second.sinceMs)) {
                oldest = it;
                oldestKept = kept;
            }
        }
        if (taken <= most) return true;
        if (oldest == table.end()) return false;
        removed.push_back(std::move(oldest->second));
        table.erase(oldest);
    }
}

// Whether a new subscription from `ip`, of a sender judged as `sender`, may go into the table:
// true once there is room, after taking out (into `removed`) what gives way to it.
template <typename Subscriber, typename Keeps>
bool makeRoom(std::map<std::string, Subscriber>& table, const std::string& ip, const ControlSender& sender, Keeps keeps,
              std::vector<Subscriber>& removed) {
    // The receiver's older subscription (it subscribes again from another port) and those whose
    // keys no longer stand.
    thinOut(
        table,
        [&](const Subscriber& s) {
            return s.ip == ip && !s.keyOwner.empty() && (s.keyOwner == sender.owner || !sender.owners.count(s.keyOwner));
        },
        0, keeps, true, removed);
    const auto withoutKey = [&](const Subscriber& s) { return s.ip == ip && s.keyOwner.empty(); };
    if (!sender.owner.empty()) return thinOut(table, withoutKey, sender.unkeyedPlaces, keeps, true, removed);
    return sender.unkeyedPlaces > 0 && thinOut(table, withoutKey, sender.unkeyedPlaces - 1, keeps, false, removed);
}

}  // namespace qn::host
