#pragma once
// TLS client connections over a connected TCP socket. The server's certificate must chain to a CA
// the system trusts (the system store; SSL_CERT_FILE and SSL_CERT_DIR are honoured) and must name
// the host that was asked for; there is no mode that skips either check. TLS 1.2 or newer.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sockets.h"

namespace qn::platform {

class TlsClient {
public:
    // Runs the handshake with hostName (a name, sent as SNI, or a dotted address) within timeoutMs,
    // giving up early once *cancelled (when given) turns true. Null on failure, with a short reason
    // in *error such as "certificate not trusted for relay.example".
    static std::unique_ptr<TlsClient> connect(Socket socket, const std::string& hostName, int timeoutMs,
                                              std::string* error, const std::atomic<bool>* cancelled = nullptr);
    ~TlsClient();
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    // One thread may read while another writes: the connection serialises the two internally.
    // >0 bytes read, 0 the peer closed, -1 failure, time-out (timeoutMs, 0 = none) or shutdown;
    // also -1 soon after *cancelled (when given) turns true.
    long read(void* buffer, size_t capacity, int timeoutMs, const std::atomic<bool>* cancelled = nullptr);
    // False on failure, time-out or shutdown.
    bool writeAll(const void* data, size_t size, int timeoutMs);
    // Any thread: wakes blocked reads and writes, which then fail.
    void shutdown();

private:
    struct State;
    explicit TlsClient(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace qn::platform
