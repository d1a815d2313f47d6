#pragma once
// The pairing state machine of a running host, shared by the JSON interface and the Streaming
// tab's buttons: a device asks, its request waits in memory, the user approves it (or it is
// dismissed), and approved devices are written to host-paired.txt. Each function takes the host's
// stateMutex itself; none fires `changed` (callers decide when it fires).
#include <string>

namespace qn::host {

struct Host;

inline constexpr size_t kMaxPendingRequests = 32;

enum class PairOutcome { Pending, AlreadyPaired, TooManyRequests };

// A device asks to pair under a (cleaned) name. A new or repeated request fires `pairRequest` and
// the "wants to pair" line.
PairOutcome requestPairing(Host& host, const std::string& deviceId, const std::string& name);
// Moves a pending request to the paired devices and saves the file (a failed save is posted).
// False when the id was not pending.
bool approvePendingRequest(Host& host, const std::string& deviceId);
// Drops a pending request; false when the id was not pending.
bool dropPendingRequest(Host& host, const std::string& deviceId);
// Saves the paired map while the caller holds stateMutex; the failure line, empty on success.
std::string savePairedLocked(const Host& host);

}  // namespace qn::host
