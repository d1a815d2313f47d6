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
        const bool own = (asked && request->second.address == caller.address) ||
                         (holds && held->second.address == caller.address);
        return own ? Refusal::None : Refusal::NotItsAddress;
    }
    // A waiting request is its address's until it is decided or expires: nobody renames it.
    if (asked && request->second.address != caller.address) return Refusal::HeldElsewhere;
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
    return "not a paired device streaming on this network";
}

void holdDevice(Host& host, const std::string& deviceId, const std::string& address, bool streaming, int64_t nowMs) {
    host.deviceAddresses[deviceId] = HeldAddress{address, nowMs};
    auto stream = host.streamAddresses.find(deviceId);
    if (streaming) {
        host.streamAddresses[deviceId] = address;
    } else if (stream != host.streamAddresses.end() && stream->second != address) {
        host.streamAddresses.erase(stream);
    }
}

void letGoOfDevice(Host& host, const std::string& deviceId, const std::string& address) {
    const auto held = host.deviceAddresses.find(deviceId);
    if (held != host.deviceAddresses.end() && (address.empty() || held->second.address == address)) {
        host.deviceAddresses.erase(held);
    }
    const auto stream = host.streamAddresses.find(deviceId);
    if (stream != host.streamAddresses.end() && (address.empty() || stream->second == address)) {
        host.streamAddresses.erase(stream);
    }
}

void letGoOfAllDevices(Host& host) {
    host.deviceAddresses.clear();
    host.streamAddresses.clear();
}

void heardFrom(Host& host, const std::string& address, int64_t nowMs) {
    for (auto& [deviceId, held] : host.deviceAddresses) {
        if (held.address == address && held.heardMs < nowMs) held.heardMs = nowMs;
    }
}

bool admitStreamPeer(Host& host, const std::string& address, int64_t nowMs) {
    {
        MutexLock lock(host.stateMutex);
        if (host.streamsFrom(address)) {
            heardFrom(host, address, nowMs);
            return true;
        }
    }
    tellRefusedOnce(host, address, Refusal::NotStreaming);
    return false;
}

bool admitMediaPeer(Host& host, const std::string& address) {
    {
        MutexLock lock(host.stateMutex);
        if (host.relayMediaPeers.count(address)) return true;
    }
    return admitStreamPeer(host, address, steadyMilliseconds());
}

void tellRefusedOnce(Host& host, const std::string& address, Refusal refusal) {
    {
        MutexLock lock(host.stateMutex);
        if (!host.refusedAddresses.insert(address).second) return;
    }
    host.postStatus("Blocked " + address + ": " + refusalText(refusal) + ".");
}

}  // namespace qn::host
