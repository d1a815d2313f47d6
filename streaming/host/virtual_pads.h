#pragma once
// One virtual game pad per seat a device holds, so games see the players' controllers in seat
// order.
namespace qn::host {

struct Host;

// Brings the virtual pads in line with the session's seats. Called after every change of seats,
// never with stateMutex held (it takes that lock itself). Does nothing once the host stopped: an
// HTTP connection may still be finishing then.
void updateVirtualPads(Host& host);

}  // namespace qn::host
