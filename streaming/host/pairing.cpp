#include "streaming/host/pairing.h"

#include "streaming/host/host_record.h"
#include "streaming/host/paired_devices.h"

namespace qn::host {

PairOutcome requestPairing(Host& host, const std::string& deviceId, const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(host.stateMutex);
        if (host.paired.count(deviceId)) return PairOutcome::AlreadyPaired;
        // Requests live only in memory until the user acts; a bound keeps a flood from growing it.
        if (!host.pendingRequests.count(deviceId) && host.pendingRequests.size() >= kMaxPendingRequests) {
            return PairOutcome::TooManyRequests;
        }
        host.pendingRequests[deviceId] = name;
    }
    if (host.callbacks.pairRequest) host.callbacks.pairRequest(deviceId, name);
    host.postStatus(name + " wants to pair. Click Pair in Quarn > Streaming.");
    return PairOutcome::Pending;
}

std::string savePairedLocked(const Host& host) {
    std::string why = savePairedDevices(host.paired);
    return why.empty() ? "" : pairedSaveFailureText(why);
}

bool approvePendingRequest(Host& host, const std::string& deviceId) {
    std::string failure;
    {
        std::lock_guard<std::mutex> lock(host.stateMutex);
        auto pending = host.pendingRequests.find(deviceId);
        if (pending == host.pendingRequests.end()) return false;
        host.paired[deviceId] = pending->second;
        host.pendingRequests.erase(pending);
        failure = savePairedLocked(host);
    }
    if (!failure.empty()) host.postStatus(failure);
    return true;
}

bool dropPendingRequest(Host& host, const std::string& deviceId) {
    std::lock_guard<std::mutex> lock(host.stateMutex);
    return host.pendingRequests.erase(deviceId) > 0;
}

}  // namespace qn::host
