/*
 * Opens the guest's outgoing connections and moves bytes over them, with two checks for text bound
 * for a request. A connection starts as a plain TCP socket; for https that socket moves into the
 * TLS client, so from then on a non-null tls_ decides which path reads, writes and interrupts
 * take. The caller's cancel flag is watched while connecting and during later reads, but writes
 * don't look at it and end early only through interrupt().
 */
#include "streaming/guest/connection.h"

#include <algorithm>
#include <cerrno>

#include "foundation/ids.h"

namespace qn::guest {
namespace {

std::string lowerFirst(std::string text) {
    // Only the first letter changes, so "Connection refused" becomes "connection refused" and fits
    // inside a sentence.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

}  // namespace

bool isValidHostName(const std::string& host) {
    if (host.empty() || host.size() > 255) return false;
    for (const char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_' || c == ':';
        if (!ok) return false;
    }
    return true;
}

bool isValidRequestTarget(const std::string& target) {
    if (target.empty() || target[0] != '/') return false;
    for (const char c : target) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and fail the test
        // below as if it were a control byte.
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F) return false;
    }
    return true;
}

std::unique_ptr<Connection> Connection::open(const std::string& host, uint16_t port, bool https,
                                             int connectTimeoutMs, int handshakeTimeoutMs,
                                             const std::atomic<bool>* cancelled, OpenFailure* failure) {
    auto fail = [&](OpenFailure::Kind kind, const std::string& reason) {
        failure->kind = kind;
        failure->reason = reason;
        return std::unique_ptr<Connection>();
    };
    int error = 0;
    platform::Socket socket = platform::connectTcp(host, port, connectTimeoutMs, &error, cancelled);
    if (!socket.valid()) {
        switch (error) {
            case ECANCELED: return fail(OpenFailure::kCancelled, "left");
            // Local shortages and an unsupported address family say nothing about the host, so
            // they get their own kind.
            case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM: case EAFNOSUPPORT:
                return fail(OpenFailure::kNoSocket, lowerFirst(platform::socketErrorText(error)));
            case EHOSTUNREACH: return fail(OpenFailure::kCannotConnect, "could not reach " + host);
            case ETIMEDOUT: return fail(OpenFailure::kCannotConnect, "timed out");
            default: return fail(OpenFailure::kCannotConnect, lowerFirst(platform::socketErrorText(error)));
        }
    }
    auto connection = std::unique_ptr<Connection>(new Connection);
    // The pointer is kept, not the value: the flag must outlive the connection.
    connection->cancelled_ = cancelled;
    if (!https) {
        connection->socket_ = std::move(socket);
        return connection;
    }
    std::string reason;
    connection->tls_ = platform::TlsClient::connect(std::move(socket), host, handshakeTimeoutMs, &reason, cancelled);
    if (!connection->tls_) {
        // A cancel also makes the handshake fail; without this test, leaving would be reported as
        // an insecure host.
        if (cancelled && cancelled->load()) return fail(OpenFailure::kCancelled, "left");
        return fail(OpenFailure::kInsecure, reason);
    }
    return connection;
}

long Connection::read(void* buffer, size_t capacity, int timeoutMs) {
    if (tls_) return tls_->read(buffer, capacity, timeoutMs, cancelled_);
    if (cancelled_) {
        // Waits in short pieces so that a cancel is noticed soon, whatever the time-out.
        const int64_t deadline = steadyMilliseconds() + timeoutMs;
        for (;;) {
            if (cancelled_->load()) return -1;
            // With a time-out of 120 the waits are at most 50, 50 and 20 ms; with 0 the deadline
            // is ignored and each turn waits 50.
            const int64_t left = timeoutMs > 0 ? deadline - steadyMilliseconds() : 50;
            if (left <= 0) return -1;
            if (platform::waitReadable(socket_, static_cast<int>(std::min<int64_t>(left, 50)))) break;
        }
        // A cancel that came during the last wait wins over data that is ready.
        if (cancelled_->load()) return -1;
    } else if (timeoutMs > 0 && !platform::waitReadable(socket_, timeoutMs)) {
        return -1;
    }
    return platform::receiveSome(socket_, buffer, capacity);
}

bool Connection::writeAll(const void* data, size_t size, int timeoutMs) {
    if (tls_) return tls_->writeAll(data, size, timeoutMs);
    platform::setSendTimeout(socket_, timeoutMs);
    return platform::sendAll(socket_, data, size);
}

void Connection::interrupt() {
    // With TLS, socket_ was never filled, so the shutdown has to go through tls_.
    if (tls_) tls_->shutdown();
    else socket_.shutdown();
}

}  // namespace qn::guest
