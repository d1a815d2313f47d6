// What the Streaming tab and the guest's "Host this PC" do with a running host: pairing
// decisions, seats, snapshots and stream limits. Each works under the host lock and the host's
// state lock (in host_record.h's order), and lets go of the state lock before the pads are brought
// in line and callbacks fire.
#include "streaming/host/host_control.h"

#include <algorithm>

#include "foundation/ids.h"
#include "foundation/paths.h"
#include "foundation/status.h"
#include "streaming/host/device_rights.h"
#include "streaming/host/host_record.h"
#include "streaming/host/media/media_cutoff.h"
#include "streaming/host/paired_devices.h"
#include "streaming/host/pairing.h"
#include "streaming/host/running_host.h"
#include "streaming/host/stream_limits.h"
#include "streaming/host/virtual_pads.h"

namespace qn::host {

namespace {

// Keeps the map's order, which is what gives callers their list by device id.
std::vector<Device> devicesOf(const PairedMap& map) {
    std::vector<Device> devices;
    for (const auto& [id, name] : map) devices.push_back({id, name});
    return devices;
}

}  // namespace

void approvePairing(const std::string& deviceId) {
    RunningHost& running = runningHost();
    MutexLock lock(running.lock);
    // Announces only when a request was really approved; an unknown id changes nothing and stays
    // silent.
    if (running.host && approvePendingRequest(*running.host, deviceId, steadyMilliseconds())) {
        running.host->postChanged();
    }
}

bool approvePairing(const PairRequest& shown) {
    RunningHost& running = runningHost();
    MutexLock lock(running.lock);
    // The request is compared and approved in one call, with the host lock held throughout, so
    // stop cannot take the host away in between.
    if (!running.host || !approveShownRequest(*running.host, shown, steadyMilliseconds())) return false;
    running.host->postChanged();
    return true;
}

void dismissPairRequest(const std::string& deviceId) {
    RunningHost& running = runningHost();
    MutexLock lock(running.lock);
    if (!running.host) return;
    dropPendingRequest(*running.host, deviceId, steadyMilliseconds());
    // Sent even when no request had this id, unlike the overload below, which reports false and
    // stays silent.
    running.host->postChanged();
}

bool dismissPairRequest(const PairRequest& shown) {
    RunningHost& running = runningHost();
    MutexLock lock(running.lock);
    if (!running.host || !dropShownRequest(*running.host, shown, steadyMilliseconds())) return false;
    running.host->postChanged();
    return true;
}

void forgetDevice(const std::string& deviceId) {
    RunningHost& running = runningHost();
    MutexLock lock(running.lock);
    if (!running.host) {
        // Nothing below needs the host, so other callers need not wait for the file. There are no
        // host callbacks to use either, so a failed save is reported through pushStatus.
        lock.unlock();
        PairedMap devices = loadPairedDevices();
        devices.erase(deviceId);
        std::string why;
        if (!savePairedDevices(devices, why)) pushStatus(pairedSaveFailureText(why));
        return;
    }
    Host& host = *running.host;
    std::string failure;
    std::string streamedAt;
    {
        MutexLock state(host.stateMutex);
        // Pairing, stream address, seat and file change under one state lock, so no other thread
        // sees the device half forgotten. A failed save does not undo the change in memory; it is
        // only reported further down.
        host.paired.erase(deviceId);
        streamedAt = letGoOfDevice(host, deviceId);
        if (host.session) host.session->leave(deviceId);
        savePairedLocked(host, failure);
    }
    // Needs the address that letGoOfDevice returned, because the host's own entry for the device
    // is gone by now. It runs after the right has been withdrawn, with the state lock released.
    endMediaWithoutRight(host, {streamedAt});
    if (!failure.empty()) host.postStatus(failure);
    seatsChanged(host);
}

std::vector<PairRequest> pendingPairRequests() {
    RunningHost& running = runningHost();
    MutexLock lock(running.lock);
    if (!running.host) return {};
    return pendingRequestList(*running.host, steadyMilliseconds());
}

std::vector<Device> pairedDevices() {
    RunningHost& running = runningHost();
    MutexLock lock(running.lock);
    if (!running.host) {
        lock.unlock();
        return devicesOf(loadPairedDevices());
    }
    MutexLock state(running.host->stateMutex);
    // Copied while the state lock is held, since the host's threads may change the map as soon as
    // it is released.
    return devicesOf(running.host->paired);
}

void removePlayer(const std::string& deviceId) {
    RunningHost& running = runningHost();
    MutexLock lock(running.lock);
    if (!running.host) return;
    Host& host = *running.host;
    std::string streamedAt;
    {
        MutexLock state(host.stateMutex);
        // Takes the same steps as forgetDevice but leaves host.paired and the file alone, so the
        // device can join again without a new pairing.
        streamedAt = letGoOfDevice(host, deviceId);
        // Unlike a player leaving over the network, the session stays even when empty of devices.
        if (host.session) host.session->leave(deviceId);
    }
    endMediaWithoutRight(host, {streamedAt});
    seatsChanged(host);
}

std::vector<Player> players() {
    RunningHost& running = runningHost();
    MutexLock lock(running.lock);
    if (!running.host) return {};
    std::vector<Player> result;
    {
        MutexLock state(running.host->stateMutex);
        if (!running.host->session) return {};
        for (const SessionMember& m : running.host->session->members) {
            result.push_back({m.deviceId, m.name, m.kind, m.seat});
        }
    }
    // Members are stored in joining order, so seats have to be sorted here: "b" in seat 5 and then
    // "a" in seat 2 come out as a, b. The sort works on copies and needs no state lock.
    std::stable_sort(result.begin(), result.end(), [](const Player& a, const Player& b) { return a.seat < b.seat; });
    return result;
}

void setDeviceSeat(const std::string& deviceId, int seat) {
    RunningHost& running = runningHost();
    MutexLock lock(running.lock);
    if (!running.host) return;
    Host& host = *running.host;
    {
        MutexLock state(host.stateMutex);
        // Returning here skips seatsChanged, so a refused move is not announced: seat 9 of 8, or a
        // device that is not in the session. Moving "b" from 5 to 2 while "a" sits there swaps
        // them, leaving "a" in 5.
        if (!host.session || seat < 1 || seat > kSeatCount || !host.session->setSeat(deviceId, seat)) return;
    }
    seatsChanged(host);
}

void setHostPlayer(const std::string& deviceId) {
    RunningHost& running = runningHost();
    MutexLock lock(running.lock);
    if (!running.host) return;
    Host& host = *running.host;
    {
        MutexLock state(host.stateMutex);
        // Makes a session if there is none, so Player 1 can be picked before anyone joins. The
        // computer's name is passed for the case where this PC takes the seat: from a:1 b:2,
        // picking "host-local" gives host-local:1 b:2 a:3.
        host.ensureSession().choosePlayerOne(deviceId, computerName());
    }
    seatsChanged(host);
}

std::string hostPlayerId() {
    RunningHost& running = runningHost();
    MutexLock lock(running.lock);
    if (!running.host) return "";
    MutexLock state(running.host->stateMutex);
    // Gives the same fallback as the server information document, so both name this PC when there
    // is no session.
    return running.host->session ? running.host->session->hostPlayerDeviceId : kLocalDeviceId;
}

void setStreamLimits(int maxHeight, int megabitsPerSecond) {
    // Takes no lock and looks for no host: both limits are process-wide atomics. A negative height
    // becomes 0, which means no limit.
    maxPictureHeight.store(std::max(0, maxHeight));
    // Clamped before multiplying, so the product cannot overflow: 250 becomes 100 and is stored as
    // 100000000, and 0 becomes 1000000.
    targetBitrate.store(std::clamp(megabitsPerSecond, 1, 100) * 1000000);
}

int32_t currentBitrate() {
    RunningHost& running = runningHost();
    MutexLock lock(running.lock);
    // The lock keeps the host from being taken away during the read. The result is also 0 while a
    // host runs but has measured nothing yet.
    return running.host ? running.host->media.measuredBitrate.load() : 0;
}

}  // namespace qn::host
