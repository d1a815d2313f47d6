/*
 * Performs the client side of a WebSocket upgrade over a raw connection, then carries masked
 * frames out and whole messages in. openWebSocket connects, sends the GET, checks the answer and
 * hands any bytes read past its head to reader_; receive empties that reader before it reads the
 * network again. After construction closed_, webSocket_ and connection_ change only under lock_.
 * Reads and writes work on a copied pointer with lock_ free, so an interrupt can reach a blocked
 * one. closed_ is never reset, so an interrupted socket cannot be opened again.
 */
#include "streaming/guest/relay_socket.h"

#include <algorithm>

#include "foundation/raw_connection.h"
#include "foundation/ids.h"
#include "foundation/text.h"
#include "streaming/guest/http_client.h"
#include "streaming/net/http_request.h"

namespace qn::guest {
namespace {

constexpr int kSendTimeoutMs = 15000;
constexpr int kReceiveTimeoutMs = 20000;
constexpr size_t kMaxAnswerHeadBytes = 64 << 10;

// The status of an answer's head ("HTTP/1.1 101 Switching Protocols"); 0 when unreadable.
int answerStatus(const std::string& head) {
    // Bounds-checked, so a head shorter than a status line gives 0 instead of a read past its end.
    auto digit = [&](size_t at) { return at < head.size() && head[at] >= '0' && head[at] <= '9'; };
    if (head.compare(0, 7, "HTTP/1.") != 0 || !digit(7) || head.size() < 12 || head[8] != ' ' || !digit(9) ||
        !digit(10) || !digit(11) || (head.size() > 12 && head[12] != ' ' && head[12] != '\r'))
        return 0;
    // "HTTP/1.1 404 Not Found" has its digits at 9 to 11: 4 * 100 + 0 * 10 + 4 = 404. A fourth
    // digit at 12 was refused above.
    return (head[9] - '0') * 100 + (head[10] - '0') * 10 + (head[11] - '0');
}

}  // namespace

RelaySocket::RelaySocket()
    : connection_(std::make_shared<http::RawConnection>()),
      reader_(net::WebSocketLimits{8ull << 20, 16ull << 20}, net::WebSocketPeer::kServer),
      readBuffer_(65536) {}

RelaySocket::~RelaySocket() { release(); }

void RelaySocket::interrupt() {
    MutexLock lock(lock_);
    // Set before the connection is woken, so a read that fails because of the interrupt finds the
    // flag and reports "left".
    closed_ = true;
    webSocket_ = false;
    if (connection_) connection_->interrupt();
}

void RelaySocket::release() {
    interrupt();
    // The swap moves the pointer out, so that it is dropped after lock_ is free and closing does
    // not happen under the lock.
    std::shared_ptr<http::RawConnection> connection;
    {
        MutexLock lock(lock_);
        connection.swap(connection_);
    }
    // A sender still holding the connection closes it when it lets go.
}

bool RelaySocket::isOpen() const {
    MutexLock lock(lock_);
    return webSocket_;
}

// The returned copy keeps the connection alive for its caller even if release runs before the read
// or write is done.
std::shared_ptr<http::RawConnection> RelaySocket::current() const {
    MutexLock lock(lock_);
    return webSocket_ ? connection_ : nullptr;
}
void RelaySocket::send(uint8_t opcode, const void* data, size_t size) {
    const std::shared_ptr<http::RawConnection> connection = current();
    if (!connection) return;
    const std::vector<uint8_t> frame = net::makeMaskedWebSocketFrame(opcode, data, size);
    if (frame.empty()) return;
    // Taken with lock_ free: a slow write holds up other senders but not interrupt.
    MutexLock lock(sendLock_);
    connection->writeAll(frame.data(), frame.size(), kSendTimeoutMs);
}

bool RelaySocket::receive(uint8_t& opcode, std::vector<uint8_t>& data, std::string& why) {
    using Event = net::WebSocketReader::Event;
    for (;;) {
        // Buffered bytes come first: one read may bring several messages, and the upgrade may have
        // left frames here.
        const Event event = reader_.next();
        if (event == Event::Message) {
            opcode = reader_.opcode();
            data.swap(reader_.payload());
            return true;
        }
        if (event == Event::Ping) {
            send(net::kWsPong, reader_.payload().data(), reader_.payload().size());
            continue;
        }
        if (event == Event::Pong) continue;
        if (event == Event::ProtocolError) {  // the relay is told why the connection ends
            const std::vector<uint8_t> code = net::webSocketClosePayload(net::kWsCloseProtocolError);
            send(net::kWsClose, code.data(), code.size());
            why = "the relay broke the WebSocket protocol";
            return false;
        }
        if (event != Event::NeedMore) {  // a close, or a frame or message over the limits
            why = "connection closed";
            return false;
        }
        // Asked again before each read, so an interrupt that came while a ping was being answered
        // ends the loop here.
        const std::shared_ptr<http::RawConnection> connection = current();
        if (!connection) {
            why = "left";
            return false;
        }
        const long n = connection->read(readBuffer_.data(), readBuffer_.size(), kReceiveTimeoutMs);
        if (n <= 0) {
            why = closed_ ? "left" : "connection closed";
            return false;
        }
        reader_.feed(readBuffer_.data(), static_cast<size_t>(n));
    }
}

bool openWebSocket(RelaySocket& socket, const RemoteInvite& endpoint, const std::string& pathAndQuery,
                   std::string& why) {
    std::shared_ptr<http::RawConnection> connection;
    {
        MutexLock lock(socket.lock_);
        if (!socket.closed_) connection = socket.connection_;
    }
    if (!connection) {
        why = "left";
        return false;
    }
    const std::string key = net::newWebSocketKey();
    if (!isValidHostName(endpoint.host) || !isValidRequestTarget(pathAndQuery) || key.empty()) {
        why = "could not open request";
        return false;
    }
    const int64_t deadline = steadyMilliseconds() + kRelayRequestTimeoutMs;
    // Never below 1, so a spent budget still gives a positive timeout. If connecting took 12000 of
    // the 20000 ms, the request gets min(15000, 8000) = 8000.
    auto left = [&] { return std::max<int64_t>(deadline - steadyMilliseconds(), 1); };
    http::Failure failure = http::Failure::kNone;
    std::string detail;
    // Only a secure relay address is on the internet; a plain one was found on the local network.
    if (!connection->open(serverUrl(endpoint.host, endpoint.port, endpoint.https) + "/", !endpoint.https,
                          kRelayRequestTimeoutMs / 1000.0, failure, detail)) {
        if (failure == http::Failure::kCancelled || socket.closed_) why = "left";
        else if (failure == http::Failure::kSetup) why = "could not connect";
        else why = "no answer (" + (detail.empty() ? std::string("connection closed") : detail) + ")";
        return false;
    }
    // An interrupt shows up as a failed read or write, so closed_ decides between "left" and the
    // given reason.
    auto lost = [&](const std::string& reason) {
        why = socket.closed_ ? "left" : "no answer (" + reason + ")";
        return false;
    };

    // The Host header names the port only when it is not the scheme's own: 443 with https is left
    // out, 8080 becomes ":8080".
    const bool defaultPort = endpoint.port == (endpoint.https ? 443 : 80);
    const std::string request =
        "GET " + pathAndQuery + " HTTP/1.1\r\nHost: " + endpoint.host +
        (defaultPort ? std::string() : ":" + std::to_string(endpoint.port)) +
        "\r\nUser-Agent: QuarnGuest/1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
        "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!connection->writeAll(request.data(), request.size(), static_cast<int>(std::min<int64_t>(kSendTimeoutMs, left()))))
        return lost("the request could not be sent");

    // The head of the answer; frames may follow it in the same reads.
    std::string received;
    size_t headEnd = std::string::npos;
    std::vector<char> buffer(16 << 10);
    while (headEnd == std::string::npos) {
        const int64_t remaining = deadline - steadyMilliseconds();
        if (remaining <= 0) return lost("timed out");
        const long n = connection->read(buffer.data(), buffer.size(),
                                        static_cast<int>(std::min<int64_t>(kReceiveTimeoutMs, remaining)));
        if (n < 0) return lost("timed out");
        if (n == 0) return lost("connection closed");
        received.append(buffer.data(), static_cast<size_t>(n));
        // Searches everything received so far, so an end mark split between two reads is still
        // found.
        headEnd = received.find("\r\n\r\n");
        if (headEnd == std::string::npos && received.size() > kMaxAnswerHeadBytes) return lost("unreadable answer");
    }
    const std::string head = received.substr(0, headEnd + 2);
    const int status = answerStatus(head);
    if (status == 0) return lost("unreadable answer");
    const bool upgraded = status == 101;
    // The accept value is derived from the key just sent, so a 101 prepared for another request
    // does not pass.
    if (upgraded && (toLower(net::headerValue(head, "upgrade")) != "websocket" ||
                     net::headerValue(head, "sec-websocket-accept") != net::webSocketAcceptKey(key)))
        return lost("not a WebSocket answer");

    MutexLock lock(socket.lock_);
    // Checked and opened under one lock: an interrupt that came after the last read must win, or
    // webSocket_ would turn true on a socket already left.
    if (socket.closed_) {
        why = "left";
        return false;
    }
    if (!upgraded) {
        why = "the relay answered HTTP " + std::to_string(status);
        return false;
    }
    socket.webSocket_ = true;
    const std::string rest = received.substr(headEnd + 4);
    socket.reader_.feed(rest.data(), rest.size());
    return true;
}

}  // namespace qn::guest
