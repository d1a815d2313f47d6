#pragma once
// What the relay sends: each guest's queue and writer, picture and sound for every guest, the rate
// the encoder is held to while guests fall behind, and the host loop's seats, raises and pings.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "streaming/host/media/relay_feed.h"
#include "streaming/host/relay/relay_record.h"

namespace qn::host {

// Queues one whole WebSocket frame unless the guest's session ended. A frame that would take the
// queue past kRelayConnectionQueueLimit ends the session instead: its socket is shut down.
void queueGuestFrame(RelayGuest& guest, std::vector<uint8_t> frame) QN_EXCLUDES(guest.sendMutex);
// The session's sending ends: nothing more is queued, the writer stops, and what waited is dropped
// at once rather than with the last hold on the guest.
void closeGuestQueue(RelayGuest& guest) QN_EXCLUDES(guest.sendMutex);
// Queues one JSON text (already compact) in a relay frame of kind 1; never dropped for size.
void sendGuestJson(RelayGuest& guest, const std::string& json);

// The writer thread of one guest: writes its queue to the socket until the session ends or a send
// fails (which shuts the socket, ending the session).
void writeGuest(std::shared_ptr<RelayGuest> guest);

// The rate after a cut: 7/10 of it, not below 1,500,000 bit/s.
int32_t cutRelayBitrate(int32_t cap);
// The rate after a raise: a tenth more, not above the user's rate.
int32_t raisedRelayBitrate(int32_t cap, int32_t target);

// A picture (kind 2, a QNV1 message) or sound (kind 3, a QNA1 packet) for every welcomed guest
// that takes it through the relay. Called by the capture and sound threads.
void relayBroadcast(Relay& relay, int kind, const uint8_t* data, size_t size, bool keyframe);
void relayBroadcastAt(Relay& relay, int kind, const uint8_t* data, size_t size, bool keyframe, int64_t nowMs);
// Whether a welcomed guest takes its picture through the relay rather than over UDP.
bool relayGuestsNeedVideo(Relay& relay);
// The way the capture threads reach the relay's guests: each picture and sound goes to whichever
// relay the host runs at the time (none while remote co-op is off).
RelayFeed relayFeed(Host& host);
// A guest's video overflowed: lower the rate (at most twice a second) and ask for a keyframe.
void cutRelayRate(Relay& relay, int64_t nowMs);

// Once a second until the relay stops: frees seats not reclaimed in time, raises the rate, pings
// the guests.
void relayHostLoop(Relay& relay);
void relayHostLoopTick(Relay& relay, int64_t nowMs, int64_t& lastRaiseMs);

}  // namespace qn::host
