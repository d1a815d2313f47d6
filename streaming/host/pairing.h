#pragma once
// The pairing state machine of a running host, shared by the JSON interface and the Streaming
// tab's buttons: a device asks, its request waits in memory, the user approves it (or it is
// dismissed), and approved devices are written to host-paired.txt. Each function takes the host's
// stateMutex itself (dropExpiredRequests excepted) and drops requests that waited too long first.
//
// Anyone on the network may ask, so the waiting list is bounded three ways: a request lasts as
// long as a guest waits for Pair, one address holds only a few (a newer request replaces its
// oldest), and the whole list holds 32.
#include <cstdint>
#include <string>

namespace qn::host {

struct Host;

inline constexpr size_t kMaxPendingRequests = 32;
inline constexpr size_t kMaxPendingPerAddress = 3;
// A guest polls for Pair 300 times a second apart; its request stays that long.
inline constexpr int64_t kPendingRequestLifetimeMs = 300000;

enum class PairOutcome { Pending, AlreadyPaired, TooManyRequests };

// A device at `address` asks to pair under a (cleaned) name. A device that was not waiting yet
// fires `pairRequest` and the "wants to pair" line, unless its request replaced an older one of
// the same address; a device asking again renews its request. Otherwise only `changed` fires.
PairOutcome requestPairing(Host& host, const std::string& deviceId, const std::string& name,
                           const std::string& address, int64_t nowMs);
// Moves a pending request to the paired devices and saves the file (a failed save is posted).
// False when the id was not pending.
bool approvePendingRequest(Host& host, const std::string& deviceId, int64_t nowMs);
// Drops a pending request; false when the id was not pending.
bool dropPendingRequest(Host& host, const std::string& deviceId, int64_t nowMs);
// Forgets requests older than their lifetime. Caller holds stateMutex.
void dropExpiredRequests(Host& host, int64_t nowMs);
// Saves the paired map while the caller holds stateMutex; the failure line, empty on success.
std::string savePairedLocked(const Host& host);

}  // namespace qn::host
