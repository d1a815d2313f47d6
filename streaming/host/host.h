#pragma once
// The streaming host as the shell and the gamepad service reach it.
#include <cstdint>

namespace qn::host {

// Stops hosting when a host runs (relay, sockets, threads, virtual pads); returns at once otherwise.
void stop();

// The running host's measured video bit rate in bit/s; 0 when no host runs.
int32_t currentBitrate();

// One step (-1 or +1) of the primary display's brightness; nothing when it cannot be changed.
// Blocks for as long as the monitor link takes.
void stepBrightness(int step);

// Puts the computer to sleep (no hibernation, not forced); nothing when that is unavailable.
void suspendPc();

}  // namespace qn::host
