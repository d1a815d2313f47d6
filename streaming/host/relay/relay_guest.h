#pragma once
// A guest's WebSocket session on the relay: relay_ready, hello and its seat, keyframe and media path
// requests, controller reports, pings, and the seat kept for a while after the guest drops.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sockets.h"
#include "streaming/host/relay/relay_record.h"

namespace qn::net {
class WebSocketReader;
}

namespace qn::host {

// One WebSocket session after its upgrade was answered: `received` is what came after the request.
void serveRelayGuest(Relay& relay, const std::shared_ptr<platform::Socket>& socket, const std::string& peer,
                     const std::string& client, bool viaTunnel, const std::string& received);

enum class GuestReading { More, End, Closed, ProtocolError };
// Handles every complete frame the reader holds; End when the session must end (an oversized frame
// or message), Closed when the guest sent a close frame (its payload left in the reader),
// ProtocolError when the guest broke the framing rules.
GuestReading handleGuestFrames(Relay& relay, const std::shared_ptr<RelayGuest>& guest, net::WebSocketReader& reader);
// One binary message of a guest's session.
void handleGuestMessage(Relay& relay, const std::shared_ptr<RelayGuest>& guest, const uint8_t* data, size_t size);
// A hello: the guest joins the session on a seat and is welcomed, or is told why it cannot.
// `takesMediaKey`: a guest on this network said it sends the key its welcome hands with its
// datagrams (media_keys.h).
void handleGuestHello(Relay& relay, const std::shared_ptr<RelayGuest>& guest, const std::string& deviceId,
                      const std::string& name, bool sameNetwork, int preferredSeat, const std::string& kind,
                      bool takesMediaKey = false) QN_EXCLUDES(relay.mutex);
// The session ends: its writer stops, its seat is kept for a reconnection, its address gives up
// what it let in.
void endGuestSession(Relay& relay, const std::shared_ptr<RelayGuest>& guest) QN_EXCLUDES(relay.mutex);

}  // namespace qn::host
