// The relay's connections. The invite code is short, so wrong codes are counted per client: a
// client that guesses is held off. Those from the internet (through the connector, where clients
// are countless) also count in all, and a flood of them withdraws the invite; those of this
// network are only held off, so that no machine here can withdraw a friend's invite: each address,
// and this network's addresses together, for there may be as many as a machine cares to take. The session id a redemption
// gives lets a device in only while the invite holds: once it expires or is withdrawn, only
// players already connected (or reconnecting in their grace) come back with it.
#include "streaming/host/relay/relay_http.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "streaming/host/json_answer.h"
#include "streaming/host/local_addresses.h"
#include "streaming/host/relay/relay_guest.h"
#include "streaming/net/http_request.h"
#include "streaming/net/websocket.h"

namespace qn::host {

namespace {

constexpr int kAnswerSendTimeoutMs = 5000;
constexpr int64_t kWrongCodeWindowMs = 60000;

std::string upperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return text;
}

}  // namespace

std::vector<std::string> lanRelayAddresses(const std::string& addressLine) {
    std::vector<std::string> relays;
    size_t i = 0;
    while (i < addressLine.size()) {
        auto inRun = [&](size_t at) {
            return at < addressLine.size() && (std::isdigit(static_cast<unsigned char>(addressLine[at])) ||
                                               addressLine[at] == '.');
        };
        if (!inRun(i)) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (inRun(i)) ++i;
        const std::string run = addressLine.substr(start, i - start);
        if (std::isdigit(static_cast<unsigned char>(run[0])) && std::count(run.begin(), run.end(), '.') == 3) {
            relays.push_back("http://" + run + ":" + std::to_string(kRelayPort));
        }
    }
    return relays;
}

void relayAcceptLoop(Relay& relay) {
    while (relay.running.load()) {
        platform::SocketAddress peer;
        platform::Socket accepted = platform::acceptTcp(relay.listenSocket, &peer);
        if (!accepted.valid()) break;
        // Without room for it, or while ending, the connection is closed unanswered.
        relay.connections.admit(std::move(accepted), peer.ip);
    }
}

void handleRelayConnection(Relay& relay, ConnectionPool::Connection& connection) {
    const std::shared_ptr<platform::Socket>& socket = connection.socket();
    const std::string& peer = connection.peer();
    net::ByteSource source = connection.received();
    const int64_t deadline = source.nowMs() + kRelayRequestLimits.requestTimeoutMs;
    std::optional<net::RequestHead> head = net::readRequestHead(source, kRelayRequestLimits, deadline);
    if (!head) return;
    const std::string lower = net::lowerAscii(head->head);
    const net::RequestLine line = net::parseRequestLine(head->head);
    // The connector reaches the relay from this PC and names the real client in a header; the
    // pool counted the connection under that client once its head was in.
    const bool viaConnector = peer == kThisPcAddress;
    const std::string client = relayClientOf(peer, head->head);

    if (lower.find("sec-websocket-key:") != std::string::npos && lower.find("upgrade: websocket") != std::string::npos) {
        const std::string key = net::headerValue(head->head, "sec-websocket-key");
        const std::string deviceId = net::queryValue(line.query, "deviceId");
        if (deviceId.empty()) return;
        {
            MutexLock lock(relay.mutex);
            if (net::queryValue(line.query, "sessionId") != relay.sessionId ||
                !relayLetsInLocked(relay, deviceId, relay.clock.now())) {
                return;
            }
        }
        const std::string answer =
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
            net::webSocketAcceptKey(key) + "\r\n\r\n";
        if (!platform::sendAll(*socket, answer.data(), answer.size())) return;
        platform::setNoDelay(*socket, true);
        serveRelayGuest(relay, socket, peer, client, viaConnector, head->rest);
        return;
    }

    std::optional<std::string> body = net::readRequestBody(
        source, std::move(head->rest), net::declaredContentLength(head->head), kRelayRequestLimits, deadline);
    if (!body) return;
    const std::string answer = answerRelayRequest(relay, line.method, line.path, lower, *body, client, viaConnector);
    // A peer that stops reading cannot hold the thread.
    platform::setSendTimeout(*socket, kAnswerSendTimeoutMs);
    platform::sendAll(*socket, answer.data(), answer.size());
}

bool relayLetsInLocked(const Relay& relay, const std::string& deviceId, int64_t nowMs) {
    const bool inviteHolds =
        !relay.inviteWithdrawn && std::any_of(relay.invites.begin(), relay.invites.end(), [&](const auto& invite) {
            return invite.second >= nowMs;
        });
    if (inviteHolds || relay.reconnectDeadlines.count(deviceId)) return true;
    return std::any_of(relay.guests.begin(), relay.guests.end(), [&](const auto& guest) {
        return guest.second->welcomed && guest.second->deviceId == deviceId;
    });
}

std::string answerRelayRequest(Relay& relay, const std::string& method, const std::string& path,
                               const std::string& lowerHead, const std::string& body, const std::string& client,
                               bool viaConnector) {
    using nlohmann::json;
    if (method == "GET" && path == "/health") return writeHttpResponse(200, {{"ok", true}, {"service", "quarn-session"}});
    // The token is not checked: guests only show that they speak this protocol.
    if (lowerHead.find("authorization: bearer ") == std::string::npos) {
        return writeHttpResponse(403, errorBody("missing bearer token"));
    }
    json request = json::parse(body.empty() ? std::string("{}") : body, nullptr, false);
    if (!request.is_object()) request = json::object();
    if (method == "POST" && path == "/v1/auth/register-device") return writeHttpResponse(200, {{"ok", true}});
    if (method != "POST" || path != "/v1/session/redeem-invite") return writeHttpResponse(404, errorBody("not found"));

    const auto field = request.find("inviteCode");
    const std::string code = upperAscii(field != request.end() && field->is_string() ? field->get<std::string>() : "");
    const std::vector<std::string> lanRelays = lanRelayAddresses(localAddresses());
    const int64_t now = relay.clock.now();
    bool withdraw = false;
    std::string answer;
    {
        MutexLock lock(relay.mutex);
        // Only the last minute's guesses count; clients quiet for longer are forgotten.
        const auto old = [&](int64_t at) { return now - at >= kWrongCodeWindowMs; };
        for (auto entry = relay.wrongCodeTimes.begin(); entry != relay.wrongCodeTimes.end();) {
            std::erase_if(entry->second, old);
            entry = entry->second.empty() ? relay.wrongCodeTimes.erase(entry) : std::next(entry);
        }
        std::erase_if(relay.lanWrongCodeTimes, old);
        std::vector<int64_t>& wrong = relay.wrongCodeTimes[client];
        const auto invite = relay.invites.find(code);
        const bool lanHeldOff =
            !viaConnector && relay.lanWrongCodeTimes.size() >= static_cast<size_t>(kMaxLanWrongCodesPerMinute);
        if (wrong.size() >= static_cast<size_t>(kMaxWrongCodesPerMinute) || lanHeldOff) {
            answer = writeHttpResponse(429, errorBody("too many attempts"));
        } else if (invite == relay.invites.end() || invite->second < now) {
            wrong.push_back(now);
            if (!viaConnector) relay.lanWrongCodeTimes.push_back(now);
            if (viaConnector && ++relay.wrongCodes >= kMaxWrongCodes && !relay.inviteWithdrawn) {
                relay.inviteWithdrawn = true;
                withdraw = true;
                relay.invites.clear();
                relay.inviteLine.clear();
            }
            answer = writeHttpResponse(404, errorBody("invalid or expired invite"));
        } else {
            answer = writeHttpResponse(
                200, {{"lanRelays", lanRelays}, {"ok", true}, {"session", {{"sessionId", relay.sessionId}}}});
        }
        if (wrong.empty()) relay.wrongCodeTimes.erase(client);
    }
    if (withdraw) relay.setStatus(kInviteWithdrawnText);
    return answer;
}

}  // namespace qn::host
