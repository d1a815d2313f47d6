#include "streaming/host/pairing.h"

#include <map>

#include "streaming/host/device_rights.h"
#include "streaming/host/host_record.h"
#include "streaming/host/paired_devices.h"

namespace qn::host {

namespace {

enum class Placed { Added, Renewed, ReplacedOlder };

// The request that makes room in a full list: the oldest of the address that holds the most.
std::map<std::string, PendingRequest>::iterator roomMaker(std::map<std::string, PendingRequest>& pending) {
    std::map<std::string, size_t> held;
    for (const auto& [id, request] : pending) ++held[request.address];
    auto chosen = pending.end();
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        if (chosen == pending.end()) {
            chosen = it;
            continue;
        }
        const size_t mine = held[it->second.address];
        const size_t theirs = held[chosen->second.address];
        if (mine > theirs || (mine == theirs && it->second.sinceMs < chosen->second.sinceMs)) chosen = it;
    }
    return chosen;
}

// The id is not pending.
Placed placeRequest(Host& host, const std::string& deviceId, const std::string& name, const std::string& address,
                    int64_t nowMs) QN_REQUIRES(host.stateMutex) {
    auto& pending = host.pendingRequests;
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
        pending.erase(roomMaker(pending));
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

PairOutcome requestPairing(Host& host, const std::string& deviceId, const std::string& name, const Caller& caller,
                           int64_t nowMs) {
    Placed placed;
    {
        MutexLock lock(host.stateMutex);
        dropExpiredRequests(host, nowMs);
        if (host.paired.count(deviceId)) return PairOutcome::AlreadyPaired;
        if (mayActFor(host, caller, deviceId, Act::Claim, nowMs) != Refusal::None) return PairOutcome::HeldElsewhere;
        if (auto found = host.pendingRequests.find(deviceId); found != host.pendingRequests.end()) {
            found->second.name = name;
            found->second.sinceMs = nowMs;
            placed = Placed::Renewed;
        } else {
            placed = placeRequest(host, deviceId, name, caller.address, nowMs);
        }
    }
    switch (placed) {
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
        MutexLock lock(host.stateMutex);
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
    MutexLock lock(host.stateMutex);
    dropExpiredRequests(host, nowMs);
    return host.pendingRequests.erase(deviceId) > 0;
}

Withdrawal withdrawPendingRequest(Host& host, const std::string& deviceId, const Caller& caller, int64_t nowMs) {
    MutexLock lock(host.stateMutex);
    dropExpiredRequests(host, nowMs);
    if (!host.pendingRequests.count(deviceId)) return Withdrawal::NotPending;
    if (mayActFor(host, caller, deviceId, Act::Speak, nowMs) != Refusal::None) return Withdrawal::NotItsAddress;
    host.pendingRequests.erase(deviceId);
    return Withdrawal::Dropped;
}

}  // namespace qn::host
