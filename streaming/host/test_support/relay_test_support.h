#pragma once
// What the relay's tests share: a WebSocket guest speaking raw bytes (so frames the usual clients
// never send can be sent), and a host published as running, without its ports, whose relay
// listens on a free loopback port and runs on a clock the test moves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "foundation/settings.h"
#include "platform/sockets.h"
#include "foundation/ids.h"
#include "streaming/host/device_rights.h"
#include "streaming/host/host.h"
#include "streaming/host/host_record.h"
#include "streaming/host/relay/relay_http.h"
#include "streaming/host/relay/relay_record.h"
#include "streaming/host/test_support/loopback_peer.h"
#include "streaming/host/test_support/recording_pad_bus.h"
#include "streaming/host/running_host.h"
#include "streaming/host/stream_limits.h"
#include "streaming/host/virtual_pads.h"
#include "streaming/net/relay_frame.h"
#include "streaming/net/websocket.h"
#include "testing/temp_dir.h"

namespace qn::host::relay_test {

// Points the setting at a network connector stand-in: a shell script with `body` in the folder.
inline void useConnectorStandIn(const qn::test::TempDir& folder, const std::string& body) {
    const std::string path = folder.file("cloudflared");
    qn::test::writeTestFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    Settings::instance().set("Streaming.CloudflaredPath", path);
}

// One frame as a guest would send it; `final` false leaves the message open for continuations.
inline std::vector<uint8_t> guestFrame(uint8_t opcode, const std::string& payload, bool masked = true,
                                       bool final = true) {
    const uint8_t key[4] = {0x12, 0x34, 0x56, 0x78};
    std::vector<uint8_t> frame;
    net::appendWebSocketFrame(frame, opcode, payload.data(), payload.size(), masked ? key : nullptr);
    if (!final) frame[0] &= 0x7F;
    return frame;
}

inline std::string relayMessage(uint8_t kind, const std::string& payload) {
    const std::vector<uint8_t> frame = net::makeRelayFrame(kind, payload.data(), payload.size());
    return std::string(frame.begin(), frame.end());
}

class RawGuest {
public:
    struct Event {
        net::WebSocketReader::Event kind = net::WebSocketReader::Event::Close;
        uint8_t opcode = 0;
        std::string payload;
        bool closedByRelay = false;  // the connection ended (or nothing came for 10 s)
        bool silent = false;  // nothing came for 10 s
    };

    // Sends the upgrade and reads the answer's head; what follows it is kept for next().
    std::string upgrade(uint16_t port, const std::string& query, const char* from = "127.0.0.1") {
        return upgradeOn(connectFrom(from, port), query);
    }
    // The same over a connection made elsewhere (from another machine).
    std::string upgradeOn(platform::Socket connected, const std::string& query) {
        socket = std::move(connected);
        if (!socket.valid()) return "";
        const std::string request = "GET /v1/session/ws?" + query +
                                    " HTTP/1.1\r\nHost: relay\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        platform::sendAll(socket, request.data(), request.size());
        std::string received;
        while (received.find("\r\n\r\n") == std::string::npos) {
            if (!receive(received)) return received;
        }
        const size_t end = received.find("\r\n\r\n") + 4;
        reader.feed(received.data() + end, received.size() - end);
        return received.substr(0, end);
    }

    // Upgrades and reads relay_ready; false when either is missing.
    bool join(uint16_t port, const std::string& sessionId, const std::string& deviceId, const char* from = "127.0.0.1") {
        return joinOn(connectFrom(from, port), sessionId, deviceId);
    }
    bool joinOn(platform::Socket connected, const std::string& sessionId, const std::string& deviceId) {
        const std::string head = upgradeOn(std::move(connected), "sessionId=" + sessionId + "&deviceId=" + deviceId);
        if (head.rfind("HTTP/1.1 101", 0) != 0) return false;
        const Event ready = next();
        return ready.opcode == net::kWsText && ready.payload == R"({"type":"relay_ready"})";
    }

    void send(const std::vector<uint8_t>& bytes) { platform::sendAll(socket, bytes.data(), bytes.size()); }
    void sendRelay(uint8_t kind, const std::string& payload, bool masked = true) {
        send(guestFrame(net::kWsBinary, relayMessage(kind, payload), masked));
    }
    void sendJson(const nlohmann::json& message) { sendRelay(net::kRelayJson, message.dump()); }
    void hello(const std::string& deviceId, nlohmann::json fields = nlohmann::json::object()) {
        fields["type"] = "hello";
        fields["deviceId"] = deviceId;
        sendJson(fields);
    }

    // The next message or control frame; closedByRelay when the connection ended first.
    Event next() {
        for (;;) {
            const net::WebSocketReader::Event kind = reader.next();
            if (kind != net::WebSocketReader::Event::NeedMore) {
                const auto& bytes = reader.payload();
                return Event{kind, reader.opcode(), std::string(bytes.begin(), bytes.end()), false};
            }
            std::string received;
            if (!receive(received)) return Event{net::WebSocketReader::Event::Close, 0, "", true, timedOut_};
            reader.feed(received.data(), received.size());
        }
    }

    // The next JSON message of the relay (pings and media skipped unless asked for); null when
    // the connection ended.
    nlohmann::json nextJson(bool skipPings = true) {
        for (;;) {
            const Event event = next();
            if (event.closedByRelay) return nullptr;
            if (event.opcode != net::kWsBinary) continue;
            auto frame = net::readRelayFrame(reinterpret_cast<const uint8_t*>(event.payload.data()), event.payload.size());
            if (!frame || frame->kind != net::kRelayJson) continue;
            nlohmann::json message =
                nlohmann::json::parse(std::string(reinterpret_cast<const char*>(frame->payload), frame->size));
            if (skipPings && message.value("type", "") == "ping") continue;
            return message;
        }
    }

    // True when the relay closes the connection without sending anything more.
    bool closedSilently() {
        const Event event = next();
        return event.closedByRelay && !event.silent;
    }
    // True when the relay closes the connection, whatever it sends first.
    bool closedByRelay() {
        for (;;) {
            const Event event = next();
            if (event.closedByRelay) return !event.silent;
        }
    }

    // Whether the last wait for the relay ran out of time (rather than the connection ending).
    bool timedOut() const { return timedOut_; }

    platform::Socket socket;
    net::WebSocketReader reader{net::WebSocketLimits{64ull << 20, 64ull << 20}, net::WebSocketPeer::kServer};

private:
    bool timedOut_ = false;

    bool receive(std::string& into) {
        char buffer[65536];
        timedOut_ = !platform::waitReadable(socket, 10000);
        if (timedOut_) return false;
        const long got = platform::receiveSome(socket, buffer, sizeof buffer);
        if (got <= 0) return false;
        into.append(buffer, static_cast<size_t>(got));
        return true;
    }
};

// A published host without ports (so the control functions and stop reach it) with a recording
// pad bus, and its relay. The relay's clock only moves when the test moves it.
class RelayHost : public ::testing::Test {
protected:
    void SetUp() override {
        previousBus_ = setPadBusMaker([r = pads] { return std::make_unique<RecordingPadBus>(r); });
        host = std::make_shared<Host>();
        host->callbacks.status = [this](const std::string& text) {
            qn::MutexLock lock(mutex_);
            statuses_.push_back(text);
            statusPosted_.notify_all();
        };
        host->running.store(true);
        connectVirtualPads(*host);
        relay = std::make_shared<Relay>(host, RelayClock{[this] { return now.load(); }, [this](int ms) { now += ms; }},
                                        handleRelayConnection);
        {
            // An invite that holds: the session id lets new guests in.
            qn::MutexLock lock(relay->mutex);
            relay->invites["TEST23"] = now.load() + kInviteLifetimeMs;
        }
        {
            qn::MutexLock lock(host->relayMutex);
            host->relay = relay;
        }
        qn::MutexLock lock(runningHost().lock);
        runningHost().host = host;
        relayBitrateCap.store(0);
    }

    void TearDown() override {
        {
            qn::MutexLock lock(relay->mutex);
            for (const auto& guest : standIns_) relay->guests.erase(guest->id);
        }
        stop();
        EXPECT_EQ(relay->connections.openCount(), 0u);
        EXPECT_EQ(relay->connections.workerCount(), 0u);
        setPadBusMaker(previousBus_);
        relayBitrateCap.store(0);
        targetBitrate.store(8000000);
    }

    // The relay's accept loop on a free loopback port.
    void listen() {
        relay->listenSocket = platform::listenTcp("127.0.0.1", 0, 16);
        ASSERT_TRUE(relay->listenSocket.valid());
        port = platform::localAddress(relay->listenSocket).port;
        relay->acceptThread = std::thread(relayAcceptLoop, std::ref(*relay));
    }

    // A guest without a connection or writer: what is queued for it stays in its queue.
    std::shared_ptr<RelayGuest> standIn(bool welcomed, const std::string& deviceId = "") {
        auto guest = std::make_shared<RelayGuest>();
        guest->socket = std::make_shared<platform::Socket>();
        qn::MutexLock lock(relay->mutex);
        guest->id = static_cast<uint8_t>(200 + standIns_.size());
        guest->welcomed = welcomed;
        guest->deviceId = deviceId;
        relay->guests[guest->id] = guest;
        standIns_.push_back(guest);
        return guest;
    }

    // Seats a device the way the host's own interface does (not through the relay), as if it had
    // just joined from a machine on the network.
    void seatOnNetwork(const std::string& deviceId, int seat) {
        {
            qn::MutexLock lock(host->stateMutex);
            host->ensureSession().join(deviceId, deviceId, seat, "computerGuest");
            EXPECT_EQ(holdDevice(*host, deviceId, "192.168.1.20", false, steadyMilliseconds()), "");
        }
        updateVirtualPads(*host);
    }

    std::string seats() {
        std::string text;
        for (const Player& p : players()) text += (text.empty() ? "" : " ") + p.deviceId + ":" + std::to_string(p.seat);
        return text;
    }

    // Waits (at most 20 s) until the condition on the relay's guests holds, checking it again
    // each time a guest leaves.
    bool waitForGuests(const std::function<bool(const std::map<uint8_t, std::shared_ptr<RelayGuest>>&)>& condition) {
        qn::MutexLock lock(relay->mutex);
        return lock.waitFor(relay->changedSignal, std::chrono::seconds(20), [&] { return condition(relay->guests); });
    }

    bool waitForStatus(const std::string& text) {
        qn::MutexLock lock(mutex_);
        return lock.waitFor(statusPosted_, std::chrono::seconds(20), [&] {
            return std::find(statuses_.begin(), statuses_.end(), text) != statuses_.end();
        });
    }
    std::vector<std::string> statuses() {
        qn::MutexLock lock(mutex_);
        return statuses_;
    }

    std::shared_ptr<PadRecording> pads = std::make_shared<PadRecording>();
    std::shared_ptr<Host> host;
    std::shared_ptr<Relay> relay;
    std::atomic<int64_t> now{10000000};
    uint16_t port = 0;

private:
    PadBusMaker previousBus_;
    qn::Mutex mutex_;
    std::condition_variable statusPosted_;
    std::vector<std::string> statuses_ QN_GUARDED_BY(mutex_);
    std::vector<std::shared_ptr<RelayGuest>> standIns_;
};

}  // namespace qn::host::relay_test
