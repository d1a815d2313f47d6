#pragma once
// Pairing, seats and stream limits as this PC's user decides them. Every function may be called
// from any thread and does nothing (or returns an empty value) while no host runs, except where
// it says it edits the files instead.
#include <cstdint>
#include <string>
#include <vector>

#include "streaming/host/host_snapshots.h"

namespace qn::host {

// Pairing, decided on this PC.
void approvePairing(const std::string& deviceId);
// Pairs the request exactly as the user was shown it; false, and nothing changes, when it changed
// since (it waits no more, or under another name or address, or was made anew): show it again.
bool approvePairing(const PairRequest& shown);
void dismissPairRequest(const std::string& deviceId);
// Refuses the request exactly as the user was shown it; false, and nothing changes, when it changed
// since.
bool dismissPairRequest(const PairRequest& shown);
// Unpairs a device; without a running host it edits the paired-devices file. Its picture and
// sound end with it.
void forgetDevice(const std::string& deviceId);
std::vector<PairRequest> pendingPairRequests();  // by device id
std::vector<Device> pairedDevices();  // by device id; the file's list when no host runs

// Seats. A removed player's picture and sound end with its seat.
void removePlayer(const std::string& deviceId);
std::vector<Player> players();  // by seat
void setDeviceSeat(const std::string& deviceId, int seat);
// Player 1: a device id, or "host-local" for this PC.
void setHostPlayer(const std::string& deviceId);
// Empty when no host runs, "host-local" without a session.
std::string hostPlayerId();

// The picture height limit (0: the monitor's own) and the bit rate in Mbit/s (clamped to 1..100);
// kept for every later host.
void setStreamLimits(int maxHeight, int megabitsPerSecond);
// The running host's measured video bit rate in bit/s; 0 when no host runs.
int32_t currentBitrate();

}  // namespace qn::host
