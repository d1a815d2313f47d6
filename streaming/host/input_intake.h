#pragma once
// Players' input arriving on the input port (UDP 28768): controller reports drive the virtual pad
// of the sender's seat; mouse and key events from paired devices that stream are injected into
// this desktop, or run the few keys that act on the PC itself (sleep, brightness, wake) and the
// keys meant for Quarn's own interface.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qn::host {

struct Host;

// What the input thread keeps for one hosting run.
struct InputIntake {
    int wheelUnits = 0;  // fine wheel movement not yet a whole notch (120 units)
    bool unavailableSaid = false;  // the user heard that input cannot be injected here
};

// One datagram from `senderIp`.
void handleInputDatagram(Host& host, InputIntake& intake, const std::string& senderIp, const uint8_t* data,
                         size_t size);

// Where a move of `delta` (32767 = the whole extent) takes a pointer at `position`, on a monitor
// `extent` pixels wide or high, both counted from the monitor's edge: truncated, kept on the monitor.
int movedCoordinate(int position, int16_t delta, int extent);

// Adds wheel units to those kept and takes out the whole notches (120 units each, the sign
// giving the direction); the rest stays for the next turn.
int takeWheelNotches(int& units, int added);

}  // namespace qn::host
