#include "streaming/host/http_routes.h"

#include <algorithm>
#include <climits>
#include <functional>

#include <nlohmann/json.hpp>

#include "foundation/ids.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "streaming/host/device_fields.h"
#include "streaming/host/device_rights.h"
#include "streaming/host/documents.h"
#include "streaming/host/host_record.h"
#include "streaming/host/host_sockets.h"
#include "streaming/host/json_answer.h"
#include "streaming/host/local_addresses.h"
#include "streaming/host/media/link_judging.h"
#include "streaming/host/media/media_cutoff.h"
#include "streaming/host/media/video_distribution.h"
#include "streaming/host/media_keys.h"
#include "streaming/host/pairing.h"
#include "streaming/host/virtual_pads.h"
#include "streaming/net/http_request.h"
#include "streaming/net/media_key.h"

namespace qn::host {

namespace {

using nlohmann::json;

const std::string kLoopback = "127.0.0.1";

struct Answer {
    int status = 200;
    json body;
};

// A body field of the wrong type or an id that cannot be taken: 400 "invalid <name>".
struct InvalidField {
    std::string name;
};

struct Request {
    const std::string& query;
    const std::string& peer;
    json body;  // always an object

    Caller caller() const { return Caller::ofPeer(peer); }
    bool local() const { return caller().thisPc; }
};

Answer error(int status, const std::string& text) {
    return {status, errorBody(text)};
}

Answer refused(Refusal refusal) {
    return error(refusalStatus(refusal), refusalText(refusal));
}

std::string textField(const Request& r, const char* key) {
    auto it = r.body.find(key);
    if (it == r.body.end()) return "";
    if (!it->is_string()) throw InvalidField{key};
    return it->get<std::string>();
}

// Numbers are cut toward zero after clamping to the int range; true and false count as 1 and 0.
int numberField(const Request& r, const char* key, int fallback) {
    auto it = r.body.find(key);
    if (it == r.body.end()) return fallback;
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    if (it->is_number_unsigned()) return static_cast<int>(std::min<uint64_t>(it->get<uint64_t>(), INT_MAX));
    if (it->is_number_integer()) return static_cast<int>(std::clamp<int64_t>(it->get<int64_t>(), INT_MIN, INT_MAX));
    if (it->is_number_float()) return static_cast<int>(std::clamp<double>(it->get<double>(), INT_MIN, INT_MAX));
    throw InvalidField{key};
}

std::string deviceIdField(const Request& r) {
    std::string id = textField(r, "deviceId");
    if (!acceptableDeviceId(id)) throw InvalidField{"deviceId"};
    return id;
}

// The id of a device that asks to be let in (pairing, joining, a stream): never one the host uses
// for itself.
std::string newcomerIdField(const Request& r) {
    std::string id = deviceIdField(r);
    if (reservedDeviceId(id)) throw InvalidField{"deviceId"};
    return id;
}

std::string clientKind(const Request& r) {
    std::string kind = textField(r, "clientKind");
    return kind.empty() ? "companion" : kind;
}

std::string fallbackName(const std::string& kind) {
    return kind == "computerGuest" ? "Computer" : "Companion";
}

IdView viewFor(const Host& host, const Request& r) {
    IdView view;
    view.showAll = r.local();
    view.salt = host.idSalt;
    auto id = r.body.find("deviceId");
    view.callerId = id != r.body.end() && id->is_string() ? id->get<std::string>() : net::queryValue(r.query, "deviceId");
    return view;
}

Answer serverInfo(Host& host, const Request& r) {
    Answer answer{200, serverInfoJson(host, viewFor(host, r))};
    // The rate this device really gets: a slow link's guest gets the smaller picture.
    if (answer.body.contains("bitrate")) answer.body["bitrate"] = bitrateSentTo(host, r.peer);
    // A device that names itself learns whether its stream still plays here: a guest whose
    // device was forgotten, removed or taken over by another address is told so by its poll.
    const std::string deviceId = net::queryValue(r.query, "deviceId");
    if (!deviceId.empty() && acceptableDeviceId(deviceId)) {
        MutexLock lock(host.stateMutex);
        answer.body["deviceStream"] = deviceStreamName(deviceStreamFor(host, deviceId, r.peer));
    }
    return answer;
}

Answer pairRequest(Host& host, const Request& r) {
    std::string id = newcomerIdField(r);
    if (id.empty()) return error(400, "deviceId required");
    std::string kind = clientKind(r);
    std::string name = cleanDeviceName(textField(r, "deviceName"));
    if (name.empty()) name = fallbackName(kind);
    switch (requestPairing(host, id, name, r.caller(), steadyMilliseconds())) {
        case PairOutcome::AlreadyPaired: return {200, {{"ok", true}, {"status", "paired"}}};
        case PairOutcome::HeldElsewhere: return refused(Refusal::HeldElsewhere);
        case PairOutcome::Pending: break;
    }
    return {200, {{"ok", true}, {"status", "pending"}}};
}

Answer pairStatus(Host& host, const Request& r) {
    std::string id = net::queryValue(r.query, "deviceId");
    if (id.empty()) return {400, {{"error", "deviceId required"}}};
    if (!acceptableDeviceId(id)) return {400, {{"error", "invalid deviceId"}}};
    const PairState state = pairState(host, id, r.peer, steadyMilliseconds());
    json body = {{"status", state.status}};
    // "unknown" says only that nothing waits: the device that asked hears why.
    if (state.end) body["reason"] = requestEndName(*state.end);
    return {200, body};
}

Answer pairPending(Host& host, const Request&) {
    json requests = json::array();
    MutexLock lock(host.stateMutex);
    dropExpiredRequests(host, steadyMilliseconds());
    for (const auto& [id, request] : host.pendingRequests) {
        requests.push_back({{"deviceId", id}, {"deviceName", request.name}, {"clientKind", "companion"}});
    }
    return {200, {{"requests", requests}}};
}

Answer pairClients(Host& host, const Request&) {
    json devices = json::array();
    MutexLock lock(host.stateMutex);
    for (const auto& [id, name] : host.paired) devices.push_back({{"id", id}, {"name", name}});
    return {200, {{"devices", devices}}};
}

Answer pairDecision(Host& host, const Request& r, bool approve) {
    std::string id = deviceIdField(r);
    if (id.empty()) return error(400, "deviceId required");
    const int64_t now = steadyMilliseconds();
    bool wasPending = approve ? approvePendingRequest(host, id, now) : dropPendingRequest(host, id, now);
    host.postChanged();
    if (!wasPending) return {404, {{"ok", false}}};
    return {200, {{"ok", true}}};
}

// The device itself gives up waiting: its request goes, the user is not asked any more.
Answer pairCancel(Host& host, const Request& r) {
    std::string id = deviceIdField(r);
    if (id.empty()) return error(400, "deviceId required");
    const Withdrawal withdrawal = withdrawPendingRequest(host, id, r.caller(), steadyMilliseconds());
    if (withdrawal == Withdrawal::NotItsAddress) return refused(Refusal::NotItsAddress);
    host.postChanged();
    if (withdrawal == Withdrawal::NotPending) return {404, {{"ok", false}}};
    return {200, {{"ok", true}}};
}

Answer sessionCreate(Host& host, const Request& r) {
    MutexLock lock(host.stateMutex);
    return {200, {{"ok", true}, {"session", sessionJson(host.ensureSession(), viewFor(host, r))}}};
}

Answer sessionGet(Host& host, const Request& r) {
    MutexLock lock(host.stateMutex);
    if (!host.session) return error(404, "no session");
    return {200, {{"ok", true}, {"session", sessionJson(*host.session, viewFor(host, r))}}};
}

Answer joinOrStart(Host& host, const Request& r, bool startStream) {
    std::string id = newcomerIdField(r);
    if (id.empty() && !startStream) return error(400, "deviceId required");
    const std::string kind = clientKind(r);
    const std::string sentName = cleanDeviceName(textField(r, "deviceName"));
    const int preferredSeat = numberField(r, "preferredSeat", 0);
    const int width = startStream ? numberField(r, "width", 1920) : 0;
    const int height = startStream ? numberField(r, "height", 1080) : 0;
    // The first address of this PC's line, without its Tailscale part.
    std::string address;
    if (startStream) {
        std::string line = localAddresses();
        address = line == "this PC" ? kLoopback : line.substr(0, line.find(' '));
    }
    Answer answer;
    int seat = 0;
    std::string endedStream;
    const int64_t now = steadyMilliseconds();
    {
        MutexLock lock(host.stateMutex);
        auto pairedEntry = host.paired.find(id);
        if (id.empty() || pairedEntry == host.paired.end()) return error(403, "not paired");
        // A device that plays from a live address keeps it; a silent one may be taken over.
        if (Refusal refusal = mayActFor(host, r.caller(), id, Act::Claim, now); refusal != Refusal::None) {
            return refused(refusal);
        }
        Session& session = host.ensureSession();
        std::string name = pairedEntry->second;
        if (name.empty()) name = sentName.empty() ? fallbackName(kind) : sentName;
        SessionMember* member = session.join(id, name, preferredSeat, kind);
        if (!member) return error(409, session.fullMessage());
        seat = member->seat;
        answer.body = {{"ok", true}, {"seat", seat}, {"session", sessionJson(session, viewFor(host, r))}};
        // From now on this address speaks for the device (and takes its picture, when it streams);
        // one it took the device over from sees its picture and sound end.
        if (!r.peer.empty()) endedStream = holdDevice(host, id, r.peer, startStream, now);
        if (startStream) {
            host.media.requestedWidth.store(std::clamp(width, 320, 7680));
            host.media.requestedHeight.store(std::clamp(height, 180, 4320));
            answer.body["videoPort"] = kVideoTcpPort;
            answer.body["audioPort"] = kAudioUdpPort;
            answer.body["audioTcpPort"] = kAudioTcpPort;
            answer.body["inputPort"] = kInputPort;
            answer.body["host"] = address;
            answer.body["loopbackHost"] = kLoopback;
            answer.body["attached"] = true;
            // The key of this stream's picture and sound datagrams (media_keys.h), for this
            // address: a stream from another address, or a new start, hands another. A guest that
            // says it takes one is keyed from now on; one that says it keys its input has only
            // input with the key taken as its own.
            if (!r.peer.empty()) {
                const bool takesKey = numberField(r, "takesMediaKey", 0) != 0;
                const bool keysInput = numberField(r, "keysInput", 0) != 0;
                if (const auto key = issueMediaKey(host, deviceKeyOwner(id), id, r.peer, takesKey, keysInput)) {
                    answer.body["mediaKey"] = net::mediaKeyText(*key);
                }
            }
        }
    }
    endMediaWithoutRight(host, {endedStream});
    if (startStream && !r.peer.empty()) forgetWhatWasLearnt(host, deviceKeyOwner(id), r.peer);
    updateVirtualPads(host);
    host.media.requestKeyframe();
    host.postStatus("Player " + std::to_string(seat) + " joined.");
    host.postChanged();
    return answer;
}

Answer leaveOrStop(Host& host, const Request& r, bool stopStream) {
    std::string id = deviceIdField(r);
    Answer answer{200, {{"ok", true}}};
    std::string endedStream;
    {
        MutexLock lock(host.stateMutex);
        // A device's id travels in clear, so knowing it is no proof: a peer elsewhere speaks only
        // for the device that joined or streams from its own address.
        if (Refusal refusal = mayActFor(host, r.caller(), id, Act::Speak, steadyMilliseconds());
            refusal != Refusal::None) {
            return refused(refusal);
        }
        endedStream = letGoOfDevice(host, id);
        if (host.session && !id.empty()) {
            host.session->leave(id);
            // The session lasts while a remote player is in it; this PC alone does not keep it.
            bool remoteLeft = std::any_of(host.session->members.begin(), host.session->members.end(),
                                          [](const SessionMember& m) { return !isLocalKind(m.kind); });
            if (!remoteLeft) host.session.reset();
        }
        if (host.session) answer.body["session"] = sessionJson(*host.session, viewFor(host, r));
        if (stopStream) answer.body["captureStopped"] = !host.session.has_value();
    }
    endMediaWithoutRight(host, {endedStream});
    updateVirtualPads(host);
    host.postStatus("A player left.");
    host.postChanged();
    return answer;
}

Answer reassign(Host& host, const Request& r) {
    std::string id = deviceIdField(r);
    const int seat = numberField(r, "seat", 0);
    Answer answer;
    {
        MutexLock lock(host.stateMutex);
        if (Refusal refusal = mayActFor(host, r.caller(), id, Act::Speak, steadyMilliseconds());
            refusal != Refusal::None) {
            return refused(refusal);
        }
        if (!host.session) return error(404, "no session");
        if (seat < 1 || seat > kSeatCount || !host.session->find(id)) return error(400, "reassign failed");
        host.session->setSeat(id, seat);
        answer.body = {{"ok", true}, {"session", sessionJson(*host.session, viewFor(host, r))}};
        host.postChanged();
    }
    // The pads follow the seats, or a player moved to a free seat would drive no pad.
    updateVirtualPads(host);
    return answer;
}

Answer cursorOwner(Host& host, const Request& r) {
    std::string id = deviceIdField(r);
    MutexLock lock(host.stateMutex);
    if (Refusal refusal = mayActFor(host, r.caller(), id, Act::Speak, steadyMilliseconds());
        refusal != Refusal::None) {
        return refused(refusal);
    }
    if (!host.session || !host.session->find(id)) return error(404, "not in session");
    host.session->cursorOwnerDeviceId = id;
    return {200, {{"ok", true}, {"session", sessionJson(*host.session, viewFor(host, r))}}};
}

Answer joinLocal(Host& host, const Request& r) {
    std::string name = cleanDeviceName(textField(r, "deviceName"));
    if (name.empty()) name = computerName();
    const int preferredSeat = numberField(r, "preferredSeat", 1);
    MutexLock lock(host.stateMutex);
    Session& session = host.ensureSession();
    SessionMember* member = session.join(kLocalDeviceId, name, preferredSeat, kLocalKind);
    if (!member) return error(409, session.fullMessage());
    return {200, {{"ok", true}, {"seat", member->seat}, {"session", sessionJson(session, viewFor(host, r))}}};
}

Answer sessionEnd(Host& host, const Request&) {
    std::vector<std::string> endedStreams;
    {
        MutexLock lock(host.stateMutex);
        host.session.reset();
        endedStreams = letGoOfAllDevices(host);
    }
    endMediaWithoutRight(host, endedStreams);
    seatsChanged(host);
    return {200, {{"ok", true}}};
}

struct Route {
    const char* method;
    const char* path;
    bool localOnly;
    std::function<Answer(Host&, const Request&)> handle;
};

const std::vector<Route>& routes() {
    using namespace std::placeholders;
    static const std::vector<Route> table = {
        {"GET", "/quarn/v1/status", false, serverInfo},
        {"GET", "/quarn/v1/serverinfo", false, serverInfo},
        {"POST", "/quarn/v1/pair/request", false, pairRequest},
        {"POST", "/quarn/v1/pair/begin", false, pairRequest},
        {"GET", "/quarn/v1/pair/status", false, pairStatus},
        {"GET", "/quarn/v1/pair/pending", true, pairPending},
        {"GET", "/quarn/v1/pair/clients", true, pairClients},
        {"POST", "/quarn/v1/pair/approve", true, std::bind(pairDecision, _1, _2, true)},
        {"POST", "/quarn/v1/pair/confirm", true, std::bind(pairDecision, _1, _2, true)},
        {"POST", "/quarn/v1/pair/deny", true, std::bind(pairDecision, _1, _2, false)},
        {"POST", "/quarn/v1/pair/cancel", false, pairCancel},
        {"POST", "/quarn/v1/session/create", true, sessionCreate},
        {"GET", "/quarn/v1/session", false, sessionGet},
        {"POST", "/quarn/v1/session/join", false, std::bind(joinOrStart, _1, _2, false)},
        {"POST", "/quarn/v1/stream/start", false, std::bind(joinOrStart, _1, _2, true)},
        {"POST", "/quarn/v1/session/leave", false, std::bind(leaveOrStop, _1, _2, false)},
        {"POST", "/quarn/v1/stream/stop", false, std::bind(leaveOrStop, _1, _2, true)},
        {"POST", "/quarn/v1/session/reassign", false, reassign},
        {"POST", "/quarn/v1/session/cursor-owner", false, cursorOwner},
        {"POST", "/quarn/v1/session/join-local", true, joinLocal},
        {"POST", "/quarn/v1/session/end", true, sessionEnd},
    };
    return table;
}

Answer route(Host& host, const std::string& method, const std::string& path, Request& request) {
    for (const Route& r : routes()) {
        if (method != r.method || path != r.path) continue;
        if (r.localOnly && !request.local()) return refused(Refusal::OnlyOnThisPc);
        try {
            return r.handle(host, request);
        } catch (const InvalidField& bad) {
            return error(400, "invalid " + bad.name);
        }
    }
    return error(404, "not found");
}

}  // namespace

std::string routeHttp(Host& host, const std::string& method, const std::string& path, const std::string& query,
                      const std::string& body, const std::string& peer) {
    Request request{query, peer, json::object()};
    if (!body.empty()) {
        json parsed = json::parse(body, nullptr, false);
        // A cut or malformed body counts as an empty object: every field takes its default.
        if (parsed.is_object()) request.body = std::move(parsed);
    }
    {
        // Anything from an address keeps the devices it speaks for its own.
        MutexLock lock(host.stateMutex);
        heardFrom(host, peer, steadyMilliseconds());
    }
    try {
        Answer answer = route(host, method, path, request);
        return writeHttpResponse(answer.status, answer.body);
    } catch (const std::exception& e) {
        log("Streaming host: request " + method + " " + path + " failed: " + e.what());
        return writeHttpResponse(400, errorBody("bad request"));
    }
}

}  // namespace qn::host
