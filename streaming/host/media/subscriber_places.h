#pragma once
// Room in a UDP subscriber table, of the picture or of the sound. Anyone on the network can
// forge a subscription from a device's address with a port of their choosing, and the host sends
// to every subscriber: without a bound, each port named would multiply what the device's address
// receives. An address gets as many subscriptions of a kind as devices receive media there
// (mediaReceiversAt, device_rights.h): a device needs one.
//
// A new subscription from a full address takes the place of that address's oldest one that does
// not keep it. A subscription keeps its place while its device renews it and it has shown itself
// to be the device's own (what shows that differs by kind: `keeps`), so a stranger's forged ones
// never push the device's own out; with no place to take, the newcomer is turned away. Ports that
// answer "unreachable" leave the table as they do (platform::takeUnreachable).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qn::host {

// A subscription not renewed for this long no longer keeps its place (guests renew every one or
// two seconds).
inline constexpr int64_t kPlaceRenewalMs = 3000;
// A subscription that has had its media this long without its port answering "unreachable" is
// its device's own as far as the host can tell (a forged one's port on the device is usually
// closed, and answers at the first datagram).
inline constexpr int64_t kSettledMs = 1000;

// Whether a new subscription from `ip` may go into the table, which holds at most `places` of
// that address: true once there is room, after taking out (into `removed`) the oldest that does
// not keep its place when the address is full.
template <typename Subscriber, typename Keeps>
bool makeRoom(std::map<std::string, Subscriber>& table, const std::string& ip, size_t places, Keeps keeps,
              std::vector<Subscriber>& removed) {
    for (;;) {
        size_t taken = 0;
        auto oldest = table.end();
        for (auto it = table.begin(); it != table.end(); ++it) {
            if (it->second.ip != ip) continue;
            ++taken;
            if (!keeps(it->second) && (oldest == table.end() || it->second.sinceMs < oldest->second.sinceMs)) {
                oldest = it;
            }
        }
        if (taken < places) return true;
        if (oldest == table.end()) return false;
        removed.push_back(std::move(oldest->second));
        table.erase(oldest);
    }
}

}  // namespace qn::host
