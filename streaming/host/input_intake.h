#pragma once
// Players' input arriving on the input port (UDP 28768): controller reports drive the virtual pad
// of the sender's seat; mouse and key events from paired devices that stream are injected into
// this desktop, or run the few keys that act on the PC itself (sleep, brightness, wake) and the
// keys meant for Quarn's own interface.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/remote_input.h"

namespace qn::host {

struct Host;

struct PointerRemainder {
    double x = 0.0;
    double y = 0.0;
};

// What the input thread keeps for one hosting run.
struct InputIntake {
    int wheelUnits = 0;  // fine wheel movement not yet a whole notch (120 units)
    // Per sender, the parts of a pixel its moves came to beyond whole pixels, so that many small
    // moves add up as one large one would.
    std::map<std::string, PointerRemainder> pointerRemainders;
    // Where this burst of datagrams has put the pointer, and the monitor it moves on: asked at a
    // burst's first move.
    std::optional<platform::CursorPosition> pointer;
    std::optional<platform::ScreenArea> monitor;
    bool unavailableSaid = false;  // the user heard that input cannot be injected here
};

// One datagram from `senderIp`.
void handleInputDatagram(Host& host, InputIntake& intake, const std::string& senderIp, const uint8_t* data,
                         size_t size);

// The socket has no datagram waiting: the moves sent are done, and the next move asks where the
// pointer is (the desktop's own mouse may move it between bursts) and on which monitor.
void endInputBurst(InputIntake& intake);

// Where a move of `delta` (32767 = the whole extent) takes a pointer at `position`, on a monitor
// `extent` pixels wide or high, both counted from the monitor's edge: whole pixels, kept on the
// monitor. `remainder` carries the part of a pixel left over from one move to the next.
int movedCoordinate(int position, int16_t delta, int extent, double& remainder);

// Adds wheel units to those kept and takes out the whole notches (120 units each, the sign
// giving the direction); the rest stays for the next turn.
int takeWheelNotches(int& units, int added);

// A service thread of the running host (started and stopped with it).
void inputThread(Host& host);  // UDP 28768: controllers, mouse and keys

}  // namespace qn::host
