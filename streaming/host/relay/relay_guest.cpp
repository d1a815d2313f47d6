#include "streaming/host/relay/relay_guest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>

#include "foundation/ids.h"
#include "foundation/log.h"
#include "platform/memory.h"
#include "streaming/host/device_fields.h"
#include "streaming/host/device_rights.h"
#include "streaming/host/host_record.h"
#include "streaming/host/json_answer.h"
#include "streaming/host/media/media_cutoff.h"
#include "streaming/host/media_keys.h"
#include "streaming/host/relay/relay_fanout.h"
#include "streaming/host/stream_limits.h"
#include "streaming/host/virtual_pads.h"
#include "streaming/net/datagram_tag.h"
#include "streaming/net/media_key.h"
#include "streaming/net/pad_report.h"
#include "streaming/net/relay_frame.h"
#include "streaming/net/websocket.h"

namespace qn::host {

namespace {

using nlohmann::json;

constexpr int kGuestSilenceMs = 30000;
constexpr size_t kReadPiece = 65536;
constexpr int kCloseSendTimeoutMs = 1000;
// A message put together from continuation frames is bounded like a single frame.
const net::WebSocketLimits kGuestLimits{kMaxGuestMessageBytes, kMaxGuestMessageBytes};

const char* const kFullText = "This session is full. Ask the host to free a player slot.";
const char* const kInvalidIdText = "invalid deviceId";
// How often a guest's traffic is passed on as a sign of life of its address; it pongs every second.
constexpr int64_t kHeardEveryMs = 1000;

std::string errorMessage(const std::string& text) {
    return compactJson({{"error", text}, {"type", "error"}});
}

// A field that is absent gives the default; one of another type makes the message unusable.
template <typename Get>
bool readField(const json& message, const char* name, Get get) {
    const auto value = message.find(name);
    return value == message.end() || get(*value);
}

bool readText(const json& message, const char* name, std::string& out) {
    return readField(message, name, [&](const json& v) {
        if (!v.is_string()) return false;
        out = v.get<std::string>();
        return true;
    });
}

bool readFlag(const json& message, const char* name, bool& out) {
    return readField(message, name, [&](const json& v) {
        if (!v.is_boolean()) return false;
        out = v.get<bool>();
        return true;
    });
}

bool readSeat(const json& message, const char* name, int& out) {
    return readField(message, name, [&](const json& v) {
        if (v.is_number_unsigned()) {
            out = static_cast<int>(std::min<uint64_t>(v.get<uint64_t>(), 1000));
        } else if (v.is_number_integer()) {
            out = static_cast<int>(std::clamp<int64_t>(v.get<int64_t>(), -1000, 1000));
        } else {
            return false;
        }
        return true;
    });
}

// Ends the guest's writer (dropping what it still had queued), then sends the close frame with
// this payload as the last thing the guest gets.
void sendClosing(RelayGuest& guest, const std::vector<uint8_t>& payload) {
    closeGuestQueue(guest);
    if (guest.writer.joinable()) guest.writer.join();
    const std::vector<uint8_t> frame = net::makeWebSocketFrame(net::kWsClose, payload.data(), payload.size());
    platform::setSendTimeout(*guest.socket, kCloseSendTimeoutMs);
    platform::sendAll(*guest.socket, frame.data(), frame.size());
}

// A playing guest keeps its device's address while anything comes from it (device_rights.h).
void keepHeard(Relay& relay, RelayGuest& guest) {
    const int64_t now = steadyMilliseconds();
    if (now - guest.lastHeardMs < kHeardEveryMs) return;
    guest.lastHeardMs = now;
    if (std::shared_ptr<Host> h = relay.lockHost()) {
        MutexLock lock(h->stateMutex);
        heardFrom(*h, guest.client, now);
    }
}

// A connection belongs to one player: a second hello under another id would leave the first id's
// seat taken with nobody to free it. False for such a hello; otherwise the connection claims the
// id until it is welcomed or turned away.
bool claimDeviceId(Relay& relay, RelayGuest& guest, const std::string& deviceId) QN_EXCLUDES(relay.mutex) {
    MutexLock lock(relay.mutex);
    if (guest.welcomed && guest.deviceId != deviceId) return false;
    guest.claim = deviceId;
    return true;
}

// The guest's member of the session, its device held for the guest's address. The id is the
// guest's to take unless another address has it and still uses it: a player on this network, or
// another guest (one that dropped gives its address up; its seat waits). A guest turned away, or
// for whom no seat is left, is told why and gives its claim up.
std::optional<SessionMember> joinSession(Relay& relay, Host& h, RelayGuest& guest, const std::string& deviceId,
                                         const std::string& name, int preferredSeat, const std::string& kind)
    QN_EXCLUDES(relay.mutex, h.stateMutex) {
    Refusal refusal = Refusal::None;
    std::optional<SessionMember> member;
    std::string endedStream;
    {
        MutexLock lock(h.stateMutex);
        const int64_t now = steadyMilliseconds();
        refusal = mayActFor(h, Caller::relayGuest(guest.client), deviceId, Act::Claim, now);
        if (refusal == Refusal::None) {
            if (SessionMember* joined = h.ensureSession().join(deviceId, name, preferredSeat, kind)) {
                member = *joined;
                endedStream = holdDevice(h, deviceId, guest.client, false, now);
            }
        }
    }
    // A device taken over from an address it streamed to on this network: that stream ends.
    endMediaWithoutRight(h, {endedStream});
    if (refusal != Refusal::None || !member) {
        MutexLock lock(relay.mutex);
        guest.claim.clear();
    }
    if (refusal != Refusal::None) {
        sendGuestJson(guest, errorMessage(refusalText(refusal)));
    } else if (!member) {
        sendGuestJson(guest, errorMessage(kFullText));
        relay.setStatus(name + " could not join: every player slot is taken.");
    }
    return member;
}

struct Welcomed {
    bool otherWelcomed = false;  // another connection of the relay's was welcomed before
    bool admit = false;  // its address is let in for UDP picture and sound with this welcome
    bool admitted = false;  // its address may take them, by this welcome or an earlier one
};

// The connection becomes its player's: the seat no longer waits for a reconnection, and the claim
// turns into the guest's id and seat.
Welcomed welcomeOnRelay(Relay& relay, const std::shared_ptr<RelayGuest>& guest, const std::string& deviceId,
                        const std::string& name, int32_t seat, bool sameNetwork) QN_EXCLUDES(relay.mutex) {
    Welcomed welcomed;
    MutexLock lock(relay.mutex);
    relay.reconnectDeadlines.erase(deviceId);
    for (const auto& [id, other] : relay.guests) {
        welcomed.otherWelcomed = welcomed.otherWelcomed || (other != guest && other->welcomed);
    }
    guest->claim.clear();
    guest->deviceId = deviceId;
    guest->name = name;
    guest->seat = seat;
    guest->welcomed = true;
    // A guest on this network takes picture and sound from the host's own ports; through the
    // connector there is no path back for them.
    welcomed.admit = sameNetwork && !guest->viaTunnel && !guest->admittedForMedia;
    guest->admittedForMedia = guest->admittedForMedia || welcomed.admit;
    welcomed.admitted = guest->admittedForMedia;
    return welcomed;
}

// A guest on this network gets the key of its picture and sound datagrams (media_keys.h) with
// every welcome of its connection: a new one when its address is let in, the one it holds after.
// One that said it takes the key is keyed from that welcome, whether or not its datagrams arrive.
std::optional<net::MediaKey> guestMediaKey(Host& h, const RelayGuest& guest, bool admit, bool takesIt)
    QN_EXCLUDES(h.stateMutex) {
    const std::string owner = relayKeyOwner(std::to_string(guest.id));
    MutexLock lock(h.stateMutex);
    if (admit) {
        h.relayMediaPeers.insert(guest.address);
        return issueMediaKey(h, owner, "", guest.address, takesIt);
    }
    if (const auto held = h.mediaKeys.find(owner); held != h.mediaKeys.end()) return held->second.key;
    return std::nullopt;
}

// The welcome with the guest's seat (and key), its pad, a keyframe for its picture to start at,
// and the status line.
void sendWelcome(Relay& relay, Host& h, RelayGuest& guest, const std::string& name, int32_t seat,
                 const std::optional<net::MediaKey>& mediaKey) {
    updateVirtualPads(h);
    json welcome = {{"seat", seat}, {"type", "welcome"}};
    if (mediaKey) welcome["mediaKey"] = net::mediaKeyText(*mediaKey);
    sendGuestJson(guest, compactJson(welcome));
    h.media.requestKeyframe();
    relay.setStatus(name + " joined as Player " + std::to_string(seat) + " over remote co-op. Launch the game.");
}

}  // namespace

void serveRelayGuest(Relay& relay, const std::shared_ptr<platform::Socket>& socket, const std::string& peer,
                     const std::string& client, bool viaTunnel, const std::string& received) {
    auto guest = std::make_shared<RelayGuest>();
    guest->socket = socket;
    guest->address = peer;
    guest->client = client;
    guest->viaTunnel = viaTunnel;
    {
        MutexLock lock(relay.mutex);
        // An eighth guest has its upgrade answered, then the connection is closed.
        if (!relay.running.load() || relay.guests.size() >= kMaxRelayGuests) return;
        uint8_t id = relay.nextGuestId;
        for (int tries = 0; tries < 255; ++tries) {
            id = id == 255 ? 1 : static_cast<uint8_t>(id + 1);
            if (!relay.guests.count(id)) break;
        }
        relay.nextGuestId = id;
        guest->id = id;
        relay.guests[id] = guest;
    }
    try {
        guest->writer = std::thread(writeGuest, guest);
    } catch (const std::system_error& e) {
        log(std::string("Remote co-op: no writer for a guest: ") + e.what());
        endGuestSession(relay, guest);
        return;
    }
    const std::string ready = R"({"type":"relay_ready"})";
    queueGuestFrame(*guest, net::makeWebSocketFrame(net::kWsText, ready.data(), ready.size()));

    platform::setReceiveTimeout(*socket, kGuestSilenceMs);
    net::WebSocketReader reader(kGuestLimits, net::WebSocketPeer::kClient);
    reader.feed(received.data(), received.size());
    std::vector<uint8_t> piece(kReadPiece);
    GuestReading reading = GuestReading::More;
    while (relay.running.load() && (reading = handleGuestFrames(relay, guest, reader)) == GuestReading::More) {
        const long got = platform::receiveSome(*socket, piece.data(), piece.size());
        if (got <= 0) break;
        keepHeard(relay, *guest);
        reader.feed(piece.data(), static_cast<size_t>(got));
    }
    // A guest that closes is answered with a close frame; one that broke the framing rules learns
    // so (1002) before its connection ends.
    if (reading == GuestReading::Closed) sendClosing(*guest, net::webSocketCloseAnswer(reader.payload()));
    if (reading == GuestReading::ProtocolError) {
        sendClosing(*guest, net::webSocketClosePayload(net::kWsCloseProtocolError));
    }
    endGuestSession(relay, guest);
}

GuestReading handleGuestFrames(Relay& relay, const std::shared_ptr<RelayGuest>& guest, net::WebSocketReader& reader) {
    for (;;) {
        switch (reader.next()) {
        case net::WebSocketReader::Event::NeedMore:
            return GuestReading::More;
        case net::WebSocketReader::Event::Close:
            return GuestReading::Closed;
        case net::WebSocketReader::Event::TooLarge:
            return GuestReading::End;
        case net::WebSocketReader::Event::ProtocolError:
            return GuestReading::ProtocolError;
        case net::WebSocketReader::Event::Ping:
            queueGuestFrame(*guest,
                            net::makeWebSocketFrame(net::kWsPong, reader.payload().data(), reader.payload().size()));
            break;
        case net::WebSocketReader::Event::Pong:
            break;
        case net::WebSocketReader::Event::Message:
            // Only binary messages carry relay frames; text from a guest means nothing here.
            if (reader.opcode() == net::kWsBinary) {
                handleGuestMessage(relay, guest, reader.payload().data(), reader.payload().size());
            }
            break;
        }
    }
}

void handleGuestMessage(Relay& relay, const std::shared_ptr<RelayGuest>& guest, const uint8_t* data, size_t size) {
    const std::optional<net::RelayFrameView> frame = net::readRelayFrame(data, size);
    if (!frame) return;
    if (frame->kind == net::kRelayPad) {
        int32_t seat = 0;
        {
            MutexLock lock(relay.mutex);
            if (!guest->welcomed) return;
            seat = guest->seat;
        }
        if (frame->size <= 32 || net::datagramTag(frame->payload, frame->size) != net::kPadReportTag) return;
        // The guest's own seat byte counts for nothing: it drives the seat it joined on.
        std::vector<uint8_t> report(frame->payload, frame->payload + frame->size);
        report[4] = static_cast<uint8_t>(seat);
        if (std::shared_ptr<Host> h = relay.lockHost()) applyPadReport(*h, report.data(), report.size());
        return;
    }
    if (frame->kind != net::kRelayJson) return;
    const json message =
        json::parse(reinterpret_cast<const char*>(frame->payload),
                    reinterpret_cast<const char*>(frame->payload) + frame->size, nullptr, false);
    if (!message.is_object()) return;
    std::string type;
    if (!readText(message, "type", type)) return;

    if (type == "hello") {
        std::string deviceId, name, kind;
        bool sameNetwork = false;
        bool takesMediaKey = false;
        int preferredSeat = 0;
        if (!readText(message, "deviceId", deviceId) || !readText(message, "deviceName", name) ||
            !readFlag(message, "sameNetwork", sameNetwork) || !readSeat(message, "preferredSeat", preferredSeat) ||
            !readText(message, "clientKind", kind) || !readFlag(message, "takesMediaKey", takesMediaKey)) {
            return;
        }
        // Ids reach the session documents and the status line: only plain text of bounded size.
        if (deviceId.empty() || !acceptableDeviceId(deviceId)) return;
        // This PC's own id would take its seat and its keys.
        if (reservedDeviceId(deviceId)) {
            sendGuestJson(*guest, errorMessage(kInvalidIdText));
            return;
        }
        name = cleanDeviceName(name);
        kind = cleanDeviceName(kind);
        handleGuestHello(relay, guest, deviceId, name.empty() ? "Remote player" : name, sameNetwork, preferredSeat,
                         kind.empty() ? "companion" : kind, takesMediaKey);
    } else if (type == "keyframe") {
        if (std::shared_ptr<Host> h = relay.lockHost()) h->media.requestKeyframe();
    } else if (type == "videoPath" || type == "audioPath") {
        bool udp = false;
        if (!readFlag(message, "udp", udp)) return;
        if (type == "audioPath") {
            guest->audioOverUdp.store(udp);
        } else if (guest->videoOverUdp.exchange(udp) && !udp) {
            // The picture comes back to the relay and must start at a keyframe.
            if (std::shared_ptr<Host> h = relay.lockHost()) h->media.requestKeyframe();
        }
    }
}

void handleGuestHello(Relay& relay, const std::shared_ptr<RelayGuest>& guest, const std::string& deviceId,
                      const std::string& name, bool sameNetwork, int preferredSeat, const std::string& kind,
                      bool takesMediaKey) {
    std::shared_ptr<Host> h = relay.lockHost();
    if (!h || !claimDeviceId(relay, *guest, deviceId)) return;
    const std::optional<SessionMember> member = joinSession(relay, *h, *guest, deviceId, name, preferredSeat, kind);
    if (!member) return;
    if (relay.helloHeldHook) relay.helloHeldHook();
    const Welcomed welcomed = welcomeOnRelay(relay, guest, deviceId, name, member->joinSeat, sameNetwork);
    std::optional<net::MediaKey> mediaKey;
    if (welcomed.admitted) mediaKey = guestMediaKey(*h, *guest, welcomed.admit, takesMediaKey);
    if (!welcomed.otherWelcomed && !sameNetwork) relayBitrateCap.store(kRelayStartBitrate);
    sendWelcome(relay, *h, *guest, name, member->seat, mediaKey);
}

void endGuestSession(Relay& relay, const std::shared_ptr<RelayGuest>& guest) {
    closeGuestQueue(*guest);
    guest->socket->shutdown();
    if (guest->writer.joinable()) guest->writer.join();

    bool welcomed = false;
    std::string name;
    std::vector<std::string> mediaEnded;  // addresses that may have lost their right to media
    // Taken before the relay's lock: the last hold on the host must not end under it.
    const std::shared_ptr<Host> h = relay.lockHost();
    {
        MutexLock lock(relay.mutex);
        auto entry = relay.guests.find(guest->id);
        if (entry != relay.guests.end() && entry->second == guest) relay.guests.erase(entry);
        // A player who already came back on a new connection is not waiting to reconnect: the old
        // one may only now have timed out.
        welcomed = guest->welcomed && std::none_of(relay.guests.begin(), relay.guests.end(), [&](const auto& other) {
                       return other.second->welcomed && other.second->deviceId == guest->deviceId;
                   });
        // A hello of the same player from the same client may hold the device already for its
        // new connection; letting go for this client would take that hold away.
        const bool comingBack = std::any_of(relay.guests.begin(), relay.guests.end(), [&](const auto& other) {
            return other.second->claim == guest->deviceId && other.second->client == guest->client;
        });
        const bool admitted = guest->admittedForMedia;
        name = guest->name;
        // The player keeps the seat a while; a hello with the same id before then takes it back.
        if (welcomed) relay.reconnectDeadlines[guest->deviceId] = relay.clock.now() + kReconnectGraceMs;
        if (h && (admitted || welcomed)) {
            // Still under the relay's lock, so that no hello claims the id between the decision
            // and the release.
            MutexLock state(h->stateMutex);
            auto peer = h->relayMediaPeers.find(guest->address);
            if (admitted && peer != h->relayMediaPeers.end()) {
                h->relayMediaPeers.erase(peer);
                dropMediaKey(*h, relayKeyOwner(std::to_string(guest->id)));
                mediaEnded.push_back(guest->address);
            }
            // Nothing more comes from this connection: whichever address the player comes back
            // from takes its seat again.
            if (welcomed && !comingBack) mediaEnded.push_back(letGoOfDevice(*h, guest->deviceId, guest->client));
        }
    }
    // Its picture and sound over UDP end with the connection that let them in.
    if (h) endMediaWithoutRight(*h, mediaEnded);
    // Once the host has let go too, so that whoever waits for the guest to leave finds it gone.
    relay.changedSignal.notify_all();
    // Its queue, made of many small buffers, is gone: the process need not keep their pages.
    platform::returnFreedMemory();
    if (welcomed && relay.running.load()) relay.setStatus(name + " disconnected. Waiting for them to reconnect...");
}

}  // namespace qn::host
