#pragma once
// One outgoing TCP connection of the guest, plain or TLS, that another thread can interrupt: a
// blocked connect, handshake, read or write then ends at once. The owner keeps the object until it
// is done with it; interrupt() only wakes, it never frees.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sockets.h"
#include "platform/tls.h"

namespace qn::guest {

struct OpenFailure {
    enum Kind { kNone, kNoSocket, kCannotConnect, kInsecure, kCancelled } kind = kNone;
    std::string reason;  // lower-case, for "no answer (<reason>)": "connection refused", ...
};

class Connection {
public:
    // Connects to host:port within connectTimeoutMs; with https, a TLS connection whose certificate
    // must be trusted and name the host, within handshakeTimeoutMs. Gives up when *cancelled turns
    // true, and so do the connection's reads later on (within about 50 ms). Null on failure, with
    // what went wrong in *failure.
    static std::unique_ptr<Connection> open(const std::string& host, uint16_t port, bool https,
                                            int connectTimeoutMs, int handshakeTimeoutMs,
                                            const std::atomic<bool>* cancelled, OpenFailure* failure);

    // >0 bytes read, 0 the peer closed, -1 failure, time-out (0 = none), interrupt or cancel.
    long read(void* buffer, size_t capacity, int timeoutMs);
    bool writeAll(const void* data, size_t size, int timeoutMs);
    // Any thread.
    void interrupt();

private:
    const std::atomic<bool>* cancelled_ = nullptr;
    platform::Socket socket_;                  // plain connections
    std::unique_ptr<platform::TlsClient> tls_;  // secure connections (owns its socket)
};

// A host name or address that may stand in a request line's Host header: letters, digits, '.',
// '-', '_' and ':' only.
bool isValidHostName(const std::string& host);
// A request target ("/path?query") that is one printable word: a blank, a control byte or a line
// break in it would change what the request says.
bool isValidRequestTarget(const std::string& target);

}  // namespace qn::guest
