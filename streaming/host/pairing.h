#pragma once
// The pairing state machine of a running host, shared by the JSON interface and the Streaming
// tab's buttons: a device asks, its request waits in memory, the user approves it (or it is
// dismissed), and approved devices are written to host-paired.txt. Each function takes the host's
// stateMutex itself (dropExpiredRequests excepted) and drops requests that waited too long first.
//
// Anyone on the network may ask, so the waiting list is bounded three ways: a request lasts as
// long as a guest waits for Pair, one address holds only a few (a newer request replaces its
// oldest), and the whole list holds more than a local network has addresses to fill it with, so
// a flood of strangers asking once each does not push out the device the user is about to pair.
// When it is full all the same, a request of the address that holds the most makes room, the one
// least lately heard from (a waiting device polls its status every second), so a new address is
// never turned away. A waiting request belongs to the address that asked (device_rights.h): only
// it (or this PC) renews, renames or cancels it, and only it hears why its request stopped waiting;
// what other addresses ask never pushes that out before the address's own older ones.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "streaming/host/device_rights.h"
#include "streaming/host/host_record.h"
#include "streaming/host/host_snapshots.h"

namespace qn::host {

inline constexpr size_t kMaxPendingRequests = 1024;
// Why requests stopped waiting is kept for as many: at least each address's latest, whatever the
// others ask (while fewer addresses than that have asked).
inline constexpr size_t kMaxEndedRequests = 1024;
inline constexpr size_t kMaxPendingPerAddress = 3;
// A guest polls for Pair 300 times a second apart; its request stays that long.
inline constexpr int64_t kPendingRequestLifetimeMs = 300000;

enum class PairOutcome { Pending, AlreadyPaired, HeldElsewhere };

// A device asks to pair under a (cleaned) name. A device that was not waiting yet fires
// `pairRequest` and the "wants to pair" line, unless its request replaced an older one of the same
// address; the address that asked renews its request by asking again. Otherwise only `changed`
// fires. HeldElsewhere, with nothing changed, when the id waits for another address.
PairOutcome requestPairing(Host& host, const std::string& deviceId, const std::string& name, const Caller& caller,
                           int64_t nowMs);
// Moves a pending request to the paired devices and saves the file (a failed save is posted).
// False when the id was not pending.
bool approvePendingRequest(Host& host, const std::string& deviceId, int64_t nowMs);
// The same for the request exactly as the user saw it: false, and nothing changes, when that id
// waits no more, or waits under another name, from another address or asked anew since.
bool approveShownRequest(Host& host, const PairRequest& shown, int64_t nowMs);
// Drops a pending request (this PC's refusal); false when the id was not pending.
bool dropPendingRequest(Host& host, const std::string& deviceId, int64_t nowMs);
// The same for the request exactly as the user saw it, as approveShownRequest.
bool dropShownRequest(Host& host, const PairRequest& shown, int64_t nowMs);
enum class Withdrawal { Dropped, NotPending, NotItsAddress };
// The device withdraws its own request: from the address that asked, or from this PC.
Withdrawal withdrawPendingRequest(Host& host, const std::string& deviceId, const Caller& caller, int64_t nowMs);
// The answer to a device's status poll: "pending", "paired" or "unknown", with why its request
// stopped waiting when the address that asked polls. A poll of the waiting device keeps its request
// from making room for others.
struct PairState {
    const char* status;
    std::optional<RequestEnd> end;
};
PairState pairState(Host& host, const std::string& deviceId, const std::string& address, int64_t nowMs);
// "refused", "dropped", "expired" or "cancelled".
const char* requestEndName(RequestEnd end);
// The waiting requests by device id, as the user is shown them.
std::vector<PairRequest> pendingRequestList(Host& host, int64_t nowMs);
// Forgets requests older than their lifetime.
void dropExpiredRequests(Host& host, int64_t nowMs) QN_REQUIRES(host.stateMutex);
// Saves the paired map while the caller holds stateMutex; false with the status line that says why.
bool savePairedLocked(const Host& host, std::string& why) QN_REQUIRES(host.stateMutex);

}  // namespace qn::host
