#pragma once
// Test support: a scripted stand-in for the remote co-op relay on loopback. It answers the
// device registration, the invite redemption and the health check as the test sets, and hands each
// WebSocket upgrade to a script that plays the relay's side of the session (relay_ready, welcome,
// pings, media frames, drops) while it records what the guest sends, down to its close codes.
// Connections are served one at a time, as a guest makes them.
#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/mutex.h"
#include "platform/sockets.h"
#include "streaming/guest/test_support/test_servers.h"
#include "streaming/net/http_request.h"
#include "streaming/net/relay_frame.h"
#include "streaming/net/websocket.h"
#include "testing/changes.h"

namespace qn::test {

class FakeRelay {
public:
    struct Request {
        std::string method, target, authorization, body;
    };

    // One guest WebSocket as the relay sees it.
    class Connection {
    public:
        Connection(platform::Socket& socket, FakeRelay& relay, const std::string& early)
            : socket_(socket), relay_(relay) {
            reader_.feed(early.data(), early.size());
        }
        void sendText(const std::string& text) { send(net::kWsText, text); }
        void sendJson(const std::string& json) { sendFrame(net::kRelayJson, json); }
        void sendFrame(uint8_t kind, const std::string& payload) {
            const auto frame = net::makeRelayFrame(kind, payload.data(), payload.size());
            send(net::kWsBinary, std::string(frame.begin(), frame.end()));
        }
        void send(uint8_t opcode, const std::string& payload) {
            std::vector<uint8_t> frame;
            const uint8_t key[4] = {0x5a, 0x13, 0xc7, 0x81};
            net::appendWebSocketFrame(frame, opcode, payload.data(), payload.size(), masked ? key : nullptr);
            platform::sendAll(socket_, frame.data(), frame.size());
        }
        // Frames from here on go out masked, as only a client may send them: a relay that breaks
        // the protocol.
        bool masked = false;
        // The next JSON message of the guest (controller reports are counted on the way); empty
        // when the connection ended or nothing came for 10 s.
        std::string nextJson() {
            std::string json;
            while (json.empty() && next(json)) {
            }
            return json;
        }
        // Reads until a controller report has come.
        bool waitForPad() {
            const int before = relay_.pads();
            std::string json;
            while (relay_.pads() == before) {
                if (!next(json)) return false;
            }
            return true;
        }
        // Reads (and records) until the guest closes the connection.
        void drain() {
            std::string json;
            while (next(json)) {
            }
        }

    private:
        // One message of the guest; false when the connection ended.
        bool next(std::string& json) {
            json.clear();
            char buffer[65536];
            for (;;) {
                const auto event = reader_.next();
                if (event == net::WebSocketReader::Event::Message) {
                    const auto& payload = reader_.payload();
                    const auto frame = net::readRelayFrame(payload.data(), payload.size());
                    if (frame && frame->kind == net::kRelayPad) {
                        relay_.countPad(std::string(frame->payload, frame->payload + frame->size));
                    } else if (frame && frame->kind == net::kRelayJson) {
                        json.assign(frame->payload, frame->payload + frame->size);
                        relay_.record(json);
                    }
                    return true;
                }
                if (event == net::WebSocketReader::Event::Close && reader_.payload().size() >= 2)
                    relay_.recordClose(reader_.payload()[0] << 8 | reader_.payload()[1]);
                if (event != net::WebSocketReader::Event::NeedMore) return false;
                if (!platform::waitReadable(socket_, 10000)) return false;
                const long n = platform::receiveSome(socket_, buffer, sizeof buffer);
                if (n <= 0) return false;
                reader_.feed(buffer, static_cast<size_t>(n));
            }
        }

        platform::Socket& socket_;
        FakeRelay& relay_;
        net::WebSocketReader reader_;
    };
    using Script = std::function<void(int attempt, Connection&)>;

    FakeRelay() : server_([this](platform::Socket& socket) { serve(socket); }) {}

    uint16_t port() const { return server_.port(); }
    std::string inviteLine(const std::string& code = "abcd23") const {
        return "QUARN1 " + code + " http://127.0.0.1:" + std::to_string(port());
    }

    // What the relay answers; set before the guest joins.
    int registerStatus = 200;
    int redeemStatus = 200;
    std::string redeemBody = "{\"lanRelays\":[],\"ok\":true,\"session\":{\"sessionId\":\"SESSION-1\"}}";
    std::string health = "{\"ok\":true,\"service\":\"quarn-session\"}";
    std::atomic<bool> holdRequests{false};  // requests get no answer; the guest has to give up
    // How long the registration and the redemption take to answer; one longer than the guest
    // waits is never answered.
    std::atomic<int> registerDelayMs{0};
    std::atomic<int> redeemDelayMs{0};
    std::function<int(int attempt)> upgradeStatus = [](int) { return 101; };
    // The default: relay_ready, the hello, a welcome to seat 2, then the connection stays open.
    Script script = [](int, Connection& guest) {
        guest.sendText("{\"type\":\"relay_ready\"}");
        if (guest.nextJson().empty()) return;
        guest.sendJson("{\"seat\":2,\"type\":\"welcome\"}");
        guest.drain();
    };

    std::vector<Request> requests() {
        MutexLock lock(mutex_);
        return requests_;
    }
    std::vector<std::string> upgrades() {
        MutexLock lock(mutex_);
        return upgrades_;
    }
    std::vector<std::string> messages() {
        MutexLock lock(mutex_);
        return messages_;
    }
    int pads() {
        MutexLock lock(mutex_);
        return static_cast<int>(pads_.size());
    }
    std::string lastPad() {
        MutexLock lock(mutex_);
        return pads_.empty() ? std::string() : pads_.back();
    }
    // The status codes of the guest's close frames, in order.
    std::vector<int> closeCodes() {
        MutexLock lock(mutex_);
        return closeCodes_;
    }
    int count(const std::string& json) {
        MutexLock lock(mutex_);
        return static_cast<int>(std::count(messages_.begin(), messages_.end(), json));
    }
    // Waits (at most 20 s) until the condition holds, checking it again after each request,
    // upgrade, message and controller report.
    bool waitUntil(const std::function<bool()>& condition) { return heard_.waitUntil(condition); }

private:
    void record(const std::string& json) {
        {
            MutexLock lock(mutex_);
            messages_.push_back(json);
        }
        heard_.changed();
    }
    void recordClose(int code) {
        {
            MutexLock lock(mutex_);
            closeCodes_.push_back(code);
        }
        heard_.changed();
    }
    void countPad(const std::string& report) {
        {
            MutexLock lock(mutex_);
            pads_.push_back(report);
        }
        heard_.changed();
    }

    void serve(platform::Socket& socket) {
        std::string received = readUntil(socket, "\r\n\r\n");
        const size_t headEnd = received.find("\r\n\r\n");
        if (headEnd == std::string::npos) return;
        const std::string head = received.substr(0, headEnd);
        std::string rest = received.substr(headEnd + 4);
        const net::RequestLine line = net::parseRequestLine(head);
        const std::string key = net::headerValue(head, "sec-websocket-key");
        if (!key.empty()) {
            int attempt;
            {
                MutexLock lock(mutex_);
                upgrades_.push_back(line.target);
                attempt = static_cast<int>(upgrades_.size()) - 1;
            }
            heard_.changed();
            const int status = upgradeStatus(attempt);
            if (status != 101) {
                answer(socket, status, "");
                return;
            }
            const std::string accept = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                                       "Upgrade\r\nSec-WebSocket-Accept: " +
                                       net::webSocketAcceptKey(key) + "\r\n\r\n";
            platform::sendAll(socket, accept.data(), accept.size());
            Connection connection(socket, *this, rest);
            script(attempt, connection);
            return;
        }
        const int64_t length = net::declaredContentLength(head);
        if (length > 0 && rest.size() < static_cast<size_t>(length)) rest += readAtLeast(socket, length - rest.size());
        {
            MutexLock lock(mutex_);
            requests_.push_back({line.method, line.target, net::headerValue(head, "authorization"), rest});
        }
        heard_.changed();
        if (line.path == "/health") return answer(socket, 200, health);
        if (holdRequests) {
            readUntil(socket, "never", 30000);  // until the guest gives up
            return;
        }
        if (line.path == "/v1/auth/register-device") {
            delay(socket, registerDelayMs);
            return answer(socket, registerStatus, "{\"ok\":true}");
        }
        if (line.path == "/v1/session/redeem-invite") {
            delay(socket, redeemDelayMs);
            return answer(socket, redeemStatus, redeemBody);
        }
        answer(socket, 404, "{\"error\":\"not found\",\"ok\":false}");
    }

    // Waits before an answer; ends early when the guest hangs up or the relay goes.
    static void delay(platform::Socket& socket, int milliseconds) {
        if (milliseconds > 0) readUntil(socket, "never", milliseconds);
    }

    static void answer(platform::Socket& socket, int status, const std::string& body) {
        const std::string text = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n"
                                 "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                 body;
        platform::sendAll(socket, text.data(), text.size());
    }

    Mutex mutex_;
    std::vector<Request> requests_ QN_GUARDED_BY(mutex_);
    std::vector<std::string> upgrades_ QN_GUARDED_BY(mutex_);
    std::vector<std::string> messages_ QN_GUARDED_BY(mutex_);
    std::vector<std::string> pads_ QN_GUARDED_BY(mutex_);
    std::vector<int> closeCodes_ QN_GUARDED_BY(mutex_);
    Changes heard_;
    RawServer server_;  // last: it stops before the rest goes
};

}  // namespace qn::test
