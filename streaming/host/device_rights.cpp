/*
 * Decides which address may act for a device id and keeps the host's maps that the decision rests
 * on. deviceAddresses says who holds an id and when it was last heard, and streamAddresses says
 * where its stream goes; holding or letting go of a device updates both, while the admission tests
 * read the stream map together with the pairing list. The functions that admit peers or tell
 * refusals lock stateMutex themselves and post their status lines after releasing it; the others
 * that take the host work under the caller's lock.
 */
#include "streaming/host/device_rights.h"

#include "foundation/ids.h"
#include "streaming/host/connection_pool.h"
#include "streaming/host/device_fields.h"
#include "streaming/host/host_record.h"

namespace qn::host {

Caller Caller::ofPeer(const std::string& peer) {
    return {peer, peer == kThisPcAddress};
}

Caller Caller::relayGuest(const std::string& client) {
    return {client, false};
}

Refusal mayActFor(const Host& host, const Caller& caller, const std::string& deviceId, Act act, int64_t nowMs) {
    if (caller.thisPc) return Refusal::None;
    // This PC's own seat is this PC's to move or empty.
    if (reservedDeviceId(deviceId)) return Refusal::OnlyOnThisPc;
    const auto request = host.pendingRequests.find(deviceId);
    const bool asked = request != host.pendingRequests.end();
    const auto held = host.deviceAddresses.find(deviceId);
    const bool holds = held != host.deviceAddresses.end();
    if (act == Act::Speak) {
        // Speaking looks at addresses alone, never at the time, so a long silence does not open it
        // to others. Either a waiting request or a held id at the caller's address is enough.
        const bool own = (asked && request->second.address == caller.address) ||
                         (holds && held->second.address == caller.address);
        return own ? Refusal::None : Refusal::NotItsAddress;
    }
    // A waiting request is its address's until it is decided or expires: nobody renames it.
    if (asked && request->second.address != caller.address) return Refusal::HeldElsewhere;
    // With a quiet time of 10000 ms and a device last heard at 1000, a claim at 10999 is refused
    // (9999 < 10000) and one at 11000 passes.
    if (holds && held->second.address != caller.address && nowMs - held->second.heardMs < host.addressQuietMs) {
        return Refusal::HeldElsewhere;
    }
    return Refusal::None;
}

int refusalStatus(Refusal refusal) {
    switch (refusal) {
        case Refusal::None: return 200;
        case Refusal::HeldElsewhere: return 409;
        case Refusal::OnlyOnThisPc:
        case Refusal::NotItsAddress:
        case Refusal::NotStreaming: break;
    }
    return 403;
}

std::string refusalText(Refusal refusal) {
    switch (refusal) {
        case Refusal::None: return "";
        case Refusal::OnlyOnThisPc: return "only on this PC";
        case Refusal::NotItsAddress: return "only from the device's own address";
        case Refusal::HeldElsewhere: return "this device is in use from another address";
        case Refusal::NotStreaming: break;
    }
    return kNotStreamingReason;
}

std::string holdDevice(Host& host, const std::string& deviceId, const std::string& address, bool streaming,
                       int64_t nowMs) {
    // Replaces any earlier holder without asking mayActFor, so the right to claim the id has to be
    // settled before this call.
    host.deviceAddresses[deviceId] = HeldAddress{address, nowMs};
    std::string ended;
    auto stream = host.streamAddresses.find(deviceId);
    // A stream at another address ends even when the new address only joins, since the old one no
    // longer speaks for the device. A join from the streaming address itself leaves the stream
    // running.
    if (stream != host.streamAddresses.end() && stream->second != address) {
        ended = stream->second;
        host.streamAddresses.erase(stream);
    }
    if (streaming) host.streamAddresses[deviceId] = address;
    return ended;
}

std::string letGoOfDevice(Host& host, const std::string& deviceId, const std::string& address) {
    const auto held = host.deviceAddresses.find(deviceId);
    // An empty address matches any holder. The hold and the stream are each compared on their own,
    // so a late leave from a former address changes neither once another has taken over.
    if (held != host.deviceAddresses.end() && (address.empty() || held->second.address == address)) {
        host.deviceAddresses.erase(held);
    }
    std::string ended;
    const auto stream = host.streamAddresses.find(deviceId);
    if (stream != host.streamAddresses.end() && (address.empty() || stream->second == address)) {
        ended = stream->second;
        host.streamAddresses.erase(stream);
    }
    return ended;
}

std::vector<std::string> letGoOfAllDevices(Host& host) {
    std::vector<std::string> ended;
    // An address is listed once per stream, so two devices streaming from one address give it
    // twice.
    for (const auto& [deviceId, address] : host.streamAddresses) ended.push_back(address);
    host.deviceAddresses.clear();
    host.streamAddresses.clear();
    return ended;
}

void heardFrom(Host& host, const std::string& address, int64_t nowMs) {
    for (auto& [deviceId, held] : host.deviceAddresses) {
        // The time only moves forward: a call carrying an older reading cannot shorten the hold.
        if (held.address == address && held.heardMs < nowMs) held.heardMs = nowMs;
    }
}

bool deviceStreamsFrom(const Host& host, const std::string& deviceId, const std::string& address) {
    const auto stream = host.streamAddresses.find(deviceId);
    // Pairing is looked up on every call, so an id dropped from the paired list is no longer
    // admitted even while its stream entry remains.
    return stream != host.streamAddresses.end() && stream->second == address && host.paired.count(deviceId) != 0;
}

bool streamsFrom(const Host& host, const std::string& address) {
    for (const auto& [deviceId, streamAddress] : host.streamAddresses) {
        if (deviceStreamsFrom(host, deviceId, address)) return true;
    }
    return false;
}

bool mayReceiveMedia(const Host& host, const std::string& address) {
    return host.relayMediaPeers.count(address) != 0 || streamsFrom(host, address);
}

size_t mediaReceiversAt(const Host& host, const std::string& address) {
    size_t receivers = host.relayMediaPeers.count(address);
    for (const auto& [deviceId, streamAddress] : host.streamAddresses) {
        // Adds 1 for a paired device streaming from the address and 0 otherwise.
        receivers += deviceStreamsFrom(host, deviceId, address);
    }
    return receivers;
}

bool seatedAt(const Host& host, const std::string& address) {
    // A remote co-op guest has its seat from its welcome until it leaves.
    if (host.relayMediaPeers.count(address) != 0) return true;
    for (const auto& [deviceId, streamAddress] : host.streamAddresses) {
        // The session pointer may be null, in which case no streaming device counts as seated.
        if (deviceStreamsFrom(host, deviceId, address) && host.session && host.session->find(deviceId)) return true;
    }
    return false;
}

DeviceStream deviceStreamFor(const Host& host, const std::string& deviceId, const std::string& address) {
    // Tested first, so a forgotten device hears "notPaired" even if entries for it are left in the
    // maps.
    if (!host.paired.count(deviceId)) return DeviceStream::NotPaired;
    const auto stream = host.streamAddresses.find(deviceId);
    if (stream != host.streamAddresses.end() && stream->second == address) return DeviceStream::Playing;
    const auto held = host.deviceAddresses.find(deviceId);
    const bool heldElsewhere = held != host.deviceAddresses.end() && held->second.address != address;
    // Any stream entry still found here belongs to another address. The hold is needed as well: a
    // takeover by joining erases the old stream without starting one, leaving deviceAddresses as
    // the only trace of it.
    if (heldElsewhere || stream != host.streamAddresses.end()) return DeviceStream::Elsewhere;
    return DeviceStream::Ended;
}

const char* deviceStreamName(DeviceStream stream) {
    switch (stream) {
        case DeviceStream::Playing: return "playing";
        case DeviceStream::Elsewhere: return "elsewhere";
        case DeviceStream::NotPaired: return "notPaired";
        case DeviceStream::Ended: break;
    }
    return "ended";
}

bool admitStreamPeer(Host& host, const std::string& address, RefusedInput input, int64_t nowMs) {
    {
        // The inner scope drops the lock before tellRefused, which takes the same mutex.
        MutexLock lock(host.stateMutex);
        if (streamsFrom(host, address)) return true;
    }
    tellRefused(host, address, input, nowMs);
    return false;
}

bool admitMediaPeer(Host& host, const std::string& address) {
    {
        MutexLock lock(host.stateMutex);
        if (mayReceiveMedia(host, address)) return true;
    }
    tellRefused(host, address, RefusedInput::Media, steadyMilliseconds());
    return false;
}

void tellRefused(Host& host, const std::string& address, RefusedInput input, int64_t nowMs) {
    std::vector<std::string> lines;
    {
        MutexLock lock(host.stateMutex);
        lines = host.refusals.refused(address, input, nowMs);
        // Copied while the lock is held, so the flag matches the refusals just recorded and
        // tellRefusalCounts can read it without locking.
        host.refusalsCounting.store(host.refusals.counting());
    }
    // Posted from the local copy once the lock is released, so the status callback does not run
    // with stateMutex held.
    for (const std::string& line : lines) host.postStatus(line);
}

void tellRefusalCounts(Host& host, int64_t nowMs) {
    // Returns without touching the mutex while nothing is being counted, which keeps frequent
    // calls cheap.
    if (!host.refusalsCounting.load()) return;
    std::vector<std::string> lines;
    {
        MutexLock lock(host.stateMutex);
        lines = host.refusals.due(nowMs);
        host.refusalsCounting.store(host.refusals.counting());
    }
    for (const std::string& line : lines) host.postStatus(line);
}

}  // namespace qn::host
