#pragma once
// The guest's WebSocket connections to the remote co-op relay. A RelaySocket is one connection
// attempt, owned by the relay session's thread: that thread opens it, is its only receiver and
// releases it; any thread may send on it or interrupt it. Every message the guest sends is one
// masked frame with a fresh random key; what it receives comes back as whole messages, pings are
// answered on the way.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mutex.h"
#include "streaming/net/websocket.h"

namespace qn::http {
class RawConnection;
}

namespace qn::guest {

// The relay's one limit for an exchange, however slowly the answer comes through the network
// connector: the register and redeem requests, and the opening of the WebSocket, each from
// connecting to the whole answer.
inline constexpr unsigned kRelayRequestTimeoutMs = 20000;

// A relay endpoint and the invite code that goes with it (empty for a relay found on the local
// network).
struct RemoteInvite {
    std::string code;   // upper case
    std::string host;   // host name of the relay's address
    uint16_t port = 0;  // the scheme's default when the address names none
    bool https = true;
};

class RelaySocket {
public:
    RelaySocket();
    ~RelaySocket();
    RelaySocket(const RelaySocket&) = delete;
    RelaySocket& operator=(const RelaySocket&) = delete;

    // Any thread: marks the attempt over and wakes a pending open or receive, which then fails.
    // Nothing is freed here, so the owner's calls stay safe.
    void interrupt() QN_EXCLUDES(lock_);
    // The owner, once the attempt is over: interrupts, then closes the connection.
    void release() QN_EXCLUDES(lock_);

    bool isOpen() const QN_EXCLUDES(lock_);

    // Any thread: sends one whole message (one masked frame) while the WebSocket is open; dropped
    // otherwise. Sends are serialised; the result is not reported.
    void send(uint8_t opcode, const void* data, size_t size) QN_EXCLUDES(lock_, sendLock_);

    // The owner: the next whole message (continuations joined; pings answered with pongs; pongs
    // skipped). False when the connection ended, with why: "left" after an interrupt; "the relay
    // broke the WebSocket protocol" for a frame against RFC 6455, a masked one among them (the
    // relay is a server), answered with a close of status 1002; else "connection closed" (closed,
    // failed, silent for 20 s, a close message, a frame over 8 MiB or a message over 16 MiB). data's
    // buffer is swapped with the socket's, so memory is reused from message to message.
    bool receive(uint8_t& opcode, std::vector<uint8_t>& data, std::string& why) QN_EXCLUDES(lock_);

private:
    friend bool openWebSocket(RelaySocket& socket, const RemoteInvite& endpoint, const std::string& pathAndQuery,
                              std::string& why);

    std::shared_ptr<http::RawConnection> current() const QN_EXCLUDES(lock_);

    mutable Mutex lock_;
    Mutex sendLock_;                   // one frame at a time on the connection
    std::atomic<bool> closed_{false};  // written under lock_
    std::shared_ptr<http::RawConnection> connection_ QN_GUARDED_BY(lock_);  // from the start until release
    bool webSocket_ QN_GUARDED_BY(lock_) = false;  // the upgrade succeeded and no interrupt came since
    net::WebSocketReader reader_;      // the owner's alone
    std::vector<uint8_t> readBuffer_;
};

// Opens the WebSocket for pathAndQuery on the endpoint (TLS when https, its certificate verified;
// through the proxy the environment names when https, direct to a plain address on the local
// network) into socket. False with the reason in why: "could not connect" (no transport),
// "could not open request" (an unusable path or host), "left" (interrupted), "the relay answered
// HTTP <status>", or "no answer (<reason>)" (unreachable, insecure, silent or not a WebSocket
// answer). The whole opening, from connecting to the answer, may take kRelayRequestTimeoutMs.
bool openWebSocket(RelaySocket& socket, const RemoteInvite& endpoint, const std::string& pathAndQuery,
                   std::string& why);

}  // namespace qn::guest
