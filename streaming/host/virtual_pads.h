#pragma once
// One virtual Xbox 360 pad per seat a device holds, so games see the players' controllers in seat
// order, and the players' controller reports (QNG1) applied to them. Pads belong to seats, not to
// devices: when two players swap seats the pads stay, and each player's reports follow them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/pads.h"
#include "streaming/host/host_record.h"
#include "streaming/net/media_key.h"
#include "streaming/net/pad_report.h"

namespace qn::host {

// Start's step: makes and connects the pad bus. Without one (no writable /dev/uinput) it posts
// the warning and the host goes on without pads.
void connectVirtualPads(Host& host);
// Stop's step: unplugs every pad and disconnects the bus. Later calls find no bus and do nothing.
void removeVirtualPads(Host& host);

// Brings the virtual pads in line with the session's seats. Called after every change of seats,
// never with stateMutex held (it takes that lock itself). Does nothing once the host stopped: an
// HTTP connection may still be finishing then.
void updateVirtualPads(Host& host) QN_EXCLUDES(host.stateMutex, host.padsMutex);
// After a change of seats: the pads follow and the Streaming tab is told.
void seatsChanged(Host& host) QN_EXCLUDES(host.stateMutex, host.padsMutex);

// A report that came through the relay, its seat byte already the join seat the relay recorded
// for its guest. It drives the pad of the seat that guest holds now.
void applyPadReport(Host& host, const uint8_t* data, size_t size);

// A report that came as a datagram to the input port from `senderIp`. Taken only from an address
// at which a seated paired device started its stream (which keeps the address heard); others are
// dropped, and their address is told once per run (device_rights.h).
void applyControllerDatagram(Host& host, const std::string& senderIp, const uint8_t* data, size_t size);

// The Xbox 360 report of a controller state: buttons by the bit table, sticks times 32767 (at
// least 1 in size: 32767), triggers times 255, both truncated.
platform::XboxReport xboxReportFrom(const net::PadReport& report);

// The seat a relayed report drives: the current seat of the last remote member that joined on
// the seat byte, else the byte itself. Caller holds stateMutex.
int relayedReportSeat(const Session* session, uint8_t seatByte);

// The seat a report from an address drives: that of the device streaming from the address whose
// join seat is the byte, or of the one device there when only one is, of those the report may act
// for (a device that keys its input only with its key: `carried`, media_keys.h). Nothing when no
// such seated paired device streams from the address (`streams` says whether any device does).
std::optional<int> datagramReportSeat(const Host& host, const std::string& senderIp, uint8_t seatByte,
                                      const std::optional<net::MediaKey>& carried, bool& streams)
    QN_REQUIRES(host.stateMutex);

}  // namespace qn::host
