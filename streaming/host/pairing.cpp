#include "streaming/host/pairing.h"

#include "streaming/host/host_record.h"
#include "streaming/host/paired_devices.h"

namespace qn::host {

namespace {

enum class Placed { Added, Renewed, ReplacedOlder, Full };

// Caller holds stateMutex.
Placed placeRequest(Host& host, const std::string& deviceId, const std::string& name, const std::string& address,
                    int64_t nowMs) {
    auto& pending = host.pendingRequests;
    if (auto found = pending.find(deviceId); found != pending.end()) {
        found->second.name = name;
        found->second.sinceMs = nowMs;
        return Placed::Renewed;
    }
    auto oldestOfAddress = pending.end();
    size_t ofAddress = 0;
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        if (it->second.address != address) continue;
        ++ofAddress;
        if (oldestOfAddress == pending.end() || it->second.sinceMs < oldestOfAddress->second.sinceMs) {
            oldestOfAddress = it;
        }
    }
    Placed placed = Placed::Added;
    if (ofAddress >= kMaxPendingPerAddress) {
        pending.erase(oldestOfAddress);
        placed = Placed::ReplacedOlder;
    } else if (pending.size() >= kMaxPendingRequests) {
        return Placed::Full;
    }
    pending[deviceId] = PendingRequest{name, address, nowMs};
    return placed;
}

}  // namespace

void dropExpiredRequests(Host& host, int64_t nowMs) {
    std::erase_if(host.pendingRequests, [nowMs](const auto& entry) {
        return nowMs - entry.second.sinceMs >= kPendingRequestLifetimeMs;
    });
}

PairOutcome requestPairing(Host& host, const std::string& deviceId, const std::string& name,
                           const std::string& address, int64_t nowMs) {
    Placed placed;
    {
        std::lock_guard<std::mutex> lock(host.stateMutex);
        dropExpiredRequests(host, nowMs);
        if (host.paired.count(deviceId)) return PairOutcome::AlreadyPaired;
        placed = placeRequest(host, deviceId, name, address, nowMs);
    }
    switch (placed) {
        case Placed::Full: return PairOutcome::TooManyRequests;
        case Placed::Added:
            if (host.callbacks.pairRequest) host.callbacks.pairRequest(deviceId, name);
            host.postStatus(name + " wants to pair. Click Pair in Quarn > Streaming.");
            break;
        case Placed::ReplacedOlder:  // one address asking under ever new ids is listed, not announced each time
        case Placed::Renewed:  // asking again is no news, though the name may be
            host.postChanged();
            break;
    }
    return PairOutcome::Pending;
}

std::string savePairedLocked(const Host& host) {
    std::string why = savePairedDevices(host.paired);
    return why.empty() ? "" : pairedSaveFailureText(why);
}

bool approvePendingRequest(Host& host, const std::string& deviceId, int64_t nowMs) {
    std::string failure;
    {
        std::lock_guard<std::mutex> lock(host.stateMutex);
        dropExpiredRequests(host, nowMs);
        auto pending = host.pendingRequests.find(deviceId);
        if (pending == host.pendingRequests.end()) return false;
        host.paired[deviceId] = pending->second.name;
        host.pendingRequests.erase(pending);
        failure = savePairedLocked(host);
    }
    if (!failure.empty()) host.postStatus(failure);
    return true;
}

bool dropPendingRequest(Host& host, const std::string& deviceId, int64_t nowMs) {
    std::lock_guard<std::mutex> lock(host.stateMutex);
    dropExpiredRequests(host, nowMs);
    return host.pendingRequests.erase(deviceId) > 0;
}

}  // namespace qn::host
