#include "streaming/host/pairing.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <tuple>

#include "foundation/ids.h"
#include "streaming/host/device_rights.h"
#include "streaming/host/host_record.h"
#include "streaming/host/paired_devices.h"

namespace qn::host {

namespace {

enum class Placed { Added, Renewed, ReplacedOlder };

// A waiting request as the user is shown it.
PairRequest asShown(std::map<std::string, PendingRequest>::const_iterator pending) {
    return {pending->first, pending->second.name, pending->second.address, pending->second.serial};
}

// The ended request that goes when too many are kept: the oldest of the address that holds the
// most, so that what one address asks (however often) pushes out only its own, and every address
// keeps at least its latest while fewer addresses than the bound have asked.
std::map<std::string, EndedRequest>::iterator endedToForget(std::map<std::string, EndedRequest>& ended) {
    std::map<std::string, size_t> held;
    for (const auto& [id, request] : ended) ++held[request.address];
    auto chosen = ended.end();
    for (auto it = ended.begin(); it != ended.end(); ++it) {
        const auto rank = [&](const EndedRequest& r) {
            return std::make_tuple(held[r.address], std::numeric_limits<uint64_t>::max() - r.order);
        };
        if (chosen == ended.end() || rank(it->second) > rank(chosen->second)) chosen = it;
    }
    return chosen;
}

// The request stops waiting; the device that asked may learn why from its status poll.
void endRequest(Host& host, std::map<std::string, PendingRequest>::iterator request, RequestEnd end)
    QN_REQUIRES(host.stateMutex) {
    host.endedRequests[request->first] = EndedRequest{request->second.address, end, host.nextEndOrder++};
    host.pendingRequests.erase(request);
    while (host.endedRequests.size() > kMaxEndedRequests) host.endedRequests.erase(endedToForget(host.endedRequests));
}

// The request that makes room in a full list: one of the address that holds the most, the one
// least lately heard from (a device that waits polls its status every second), else the oldest.
std::map<std::string, PendingRequest>::iterator roomMaker(std::map<std::string, PendingRequest>& pending) {
    std::map<std::string, size_t> held;
    for (const auto& [id, request] : pending) ++held[request.address];
    auto chosen = pending.end();
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        if (chosen == pending.end()) {
            chosen = it;
            continue;
        }
        const PendingRequest& mine = it->second;
        const PendingRequest& theirs = chosen->second;
        const auto rank = [&](const PendingRequest& r) {
            return std::make_tuple(held[r.address], -r.heardMs, -static_cast<int64_t>(r.serial));
        };
        if (rank(mine) > rank(theirs)) chosen = it;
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
        endRequest(host, oldestOfAddress, RequestEnd::Dropped);
        placed = Placed::ReplacedOlder;
    } else if (pending.size() >= kMaxPendingRequests) {
        endRequest(host, roomMaker(pending), RequestEnd::Dropped);
    }
    host.endedRequests.erase(deviceId);
    pending[deviceId] = PendingRequest{name, address, nowMs, nowMs, host.nextRequestSerial++};
    return placed;
}

// Moves the request to the paired devices; with `shown`, only while it is still exactly that one.
bool approveRequest(Host& host, const std::string& deviceId, const PairRequest* shown, int64_t nowMs) {
    std::string failure;
    {
        MutexLock lock(host.stateMutex);
        dropExpiredRequests(host, nowMs);
        auto pending = host.pendingRequests.find(deviceId);
        if (pending == host.pendingRequests.end()) return false;
        const PendingRequest& request = pending->second;
        if (shown && asShown(pending) != *shown) return false;
        host.paired[deviceId] = request.name;
        host.pendingRequests.erase(pending);
        savePairedLocked(host, failure);
    }
    if (!failure.empty()) host.postStatus(failure);
    return true;
}

}  // namespace

void dropExpiredRequests(Host& host, int64_t nowMs) {
    for (auto it = host.pendingRequests.begin(); it != host.pendingRequests.end();) {
        const auto next = std::next(it);
        if (nowMs - it->second.sinceMs >= kPendingRequestLifetimeMs) endRequest(host, it, RequestEnd::Expired);
        it = next;
    }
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
            found->second.heardMs = nowMs;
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

bool savePairedLocked(const Host& host, std::string& why) {
    if (savePairedDevices(host.paired, why)) return true;
    why = pairedSaveFailureText(why);
    return false;
}

bool approvePendingRequest(Host& host, const std::string& deviceId, int64_t nowMs) {
    return approveRequest(host, deviceId, nullptr, nowMs);
}

bool approveShownRequest(Host& host, const PairRequest& shown, int64_t nowMs) {
    return approveRequest(host, shown.deviceId, &shown, nowMs);
}

bool dropPendingRequest(Host& host, const std::string& deviceId, int64_t nowMs) {
    MutexLock lock(host.stateMutex);
    dropExpiredRequests(host, nowMs);
    auto pending = host.pendingRequests.find(deviceId);
    if (pending == host.pendingRequests.end()) return false;
    endRequest(host, pending, RequestEnd::Refused);
    return true;
}

bool dropShownRequest(Host& host, const PairRequest& shown, int64_t nowMs) {
    MutexLock lock(host.stateMutex);
    dropExpiredRequests(host, nowMs);
    auto pending = host.pendingRequests.find(shown.deviceId);
    if (pending == host.pendingRequests.end() || asShown(pending) != shown) return false;
    endRequest(host, pending, RequestEnd::Refused);
    return true;
}

Withdrawal withdrawPendingRequest(Host& host, const std::string& deviceId, const Caller& caller, int64_t nowMs) {
    MutexLock lock(host.stateMutex);
    dropExpiredRequests(host, nowMs);
    auto pending = host.pendingRequests.find(deviceId);
    if (pending == host.pendingRequests.end()) return Withdrawal::NotPending;
    if (mayActFor(host, caller, deviceId, Act::Speak, nowMs) != Refusal::None) return Withdrawal::NotItsAddress;
    endRequest(host, pending, RequestEnd::Cancelled);
    return Withdrawal::Dropped;
}

PairState pairState(Host& host, const std::string& deviceId, const std::string& address, int64_t nowMs) {
    MutexLock lock(host.stateMutex);
    dropExpiredRequests(host, nowMs);
    if (auto pending = host.pendingRequests.find(deviceId); pending != host.pendingRequests.end()) {
        // The device that asked still waits: its request is the last to make room for others.
        if (pending->second.address == address) {
            pending->second.heardMs = nowMs;
        }
        return {"pending", std::nullopt};
    }
    if (host.paired.count(deviceId)) return {"paired", std::nullopt};
    const auto ended = host.endedRequests.find(deviceId);
    // Why it stopped waiting is the asking device's to know, not the network's.
    if (ended != host.endedRequests.end() && ended->second.address == address) return {"unknown", ended->second.end};
    return {"unknown", std::nullopt};
}

std::vector<PairRequest> pendingRequestList(Host& host, int64_t nowMs) {
    MutexLock lock(host.stateMutex);
    dropExpiredRequests(host, nowMs);
    std::vector<PairRequest> list;
    for (auto it = host.pendingRequests.cbegin(); it != host.pendingRequests.cend(); ++it) list.push_back(asShown(it));
    return list;
}

const char* requestEndName(RequestEnd end) {
    switch (end) {
        case RequestEnd::Refused: return "refused";
        case RequestEnd::Dropped: return "dropped";
        case RequestEnd::Expired: return "expired";
        case RequestEnd::Cancelled: break;
    }
    return "cancelled";
}

}  // namespace qn::host
