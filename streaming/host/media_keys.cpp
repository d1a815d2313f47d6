/*
 * Files one key per receiver under an owner name in host.mediaKeys and judges incoming datagrams
 * by the key they carry. A key counts in judgeControlSender only while its holder's right to media
 * at that address stands, which is asked anew each time, so an entry that outlived its right is
 * passed over. The verdict on a control datagram is then weighed by mayActOn for one subscription,
 * while the input checks look up the device's key directly.
 */
#include "streaming/host/media_keys.h"

#include <iterator>

#include "streaming/host/device_rights.h"

namespace qn::host {

namespace {

// Whether the receiver's right to media at the key's address still stands.
bool stands(const Host& host, const MediaKeyHolder& holder) QN_REQUIRES(host.stateMutex) {
    if (holder.deviceId.empty()) return host.relayMediaPeers.count(holder.address) != 0;
    return deviceStreamsFrom(host, holder.deviceId, holder.address);
}

}  // namespace

// The prefixes keep a device and a guest with the same id apart in the one map.
std::string deviceKeyOwner(const std::string& deviceId) {
    return "device " + deviceId;
}

std::string relayKeyOwner(const std::string& guestId) {
    return "relay " + guestId;
}

std::optional<net::MediaKey> issueMediaKey(Host& host, const std::string& owner, const std::string& deviceId,
                                           const std::string& address, bool takesIt, bool keysInput) {
    // The keys of devices that no longer stream go: there is one at most for each paired device.
    for (auto it = host.mediaKeys.begin(); it != host.mediaKeys.end();) {
        // Only keys with a device id are swept here.
        const bool gone = !it->second.deviceId.empty() && !stands(host, it->second);
        it = gone ? host.mediaKeys.erase(it) : std::next(it);
    }
    // Goes before the new key is made, so a failure leaves the owner without a key rather than
    // with its old one.
    host.mediaKeys.erase(owner);
    const std::optional<net::MediaKey> key = net::newMediaKey();
    if (key) host.mediaKeys[owner] = MediaKeyHolder{address, *key, deviceId, takesIt, keysInput};
    return key;
}

void dropMediaKey(Host& host, const std::string& owner) {
    host.mediaKeys.erase(owner);
}

ControlSender judgeControlSender(Host& host, const std::string& address, const uint8_t* data, size_t size) {
    ControlSender sender;
    const std::optional<net::MediaKey> carried = net::carriedMediaKey(data, size);
    size_t speaking = 0;
    for (auto& [owner, holder] : host.mediaKeys) {
        if (holder.address != address || !stands(host, holder)) continue;
        sender.owners.insert(owner);
        // Every key of the address is compared, each in constant time.
        if (carried && net::sameMediaKey(*carried, holder.key)) {
            sender.owner = owner;
            // Set before the count below, so the first datagram with the key already takes this
            // receiver out of the unkeyed places.
            holder.spoken = true;
        }
        speaking += holder.spoken;
    }
    const size_t receivers = mediaReceiversAt(host, address);
    // Three receivers of which two have sent their key leave one place. The comparison keeps the
    // unsigned difference from wrapping.
    sender.unkeyedPlaces = receivers > speaking ? receivers - speaking : 0;
    return sender;
}

bool mayActOn(const ControlSender& sender, const std::string& keyOwner) {
    // The last test lets others act once the subscription's key no longer stands at the address.
    return keyOwner.empty() || keyOwner == sender.owner || sender.owners.count(keyOwner) == 0;
}

bool inputMayActFor(const Host& host, const std::string& deviceId, const std::string& address,
                    const std::optional<net::MediaKey>& carried) {
    if (!deviceStreamsFrom(host, deviceId, address)) return false;
    const auto held = host.mediaKeys.find(deviceKeyOwner(deviceId));
    // Without a key for this address, or without the device's word that it keys its input,
    // streaming from the address is enough.
    if (held == host.mediaKeys.end() || held->second.address != address || !held->second.keysInput) return true;
    return carried && net::sameMediaKey(*carried, held->second.key);
}

bool inputMayActAt(const Host& host, const std::string& address, const std::optional<net::MediaKey>& carried) {
    for (const auto& [deviceId, streamsFrom] : host.streamAddresses) {
        if (streamsFrom == address && inputMayActFor(host, deviceId, address, carried)) return true;
    }
    return false;
}

}  // namespace qn::host
