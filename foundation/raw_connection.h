#pragma once
// A connection made the way a web request is made, for a protocol of the caller's own over it (the
// remote co-op relay's WebSocket): through the proxy the environment names (a CONNECT tunnel)
// unless direct, TLS with the same checks as every request, a time-out and a way to give up. Once
// open the caller reads and writes raw bytes. One thread may read while another writes; any thread
// may interrupt.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "foundation/http.h"
#include "platform/mutex.h"

namespace qn::http {

class RawConnection {
public:
    RawConnection();
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Connects to the server of an http or https URL ("https://relay.example:8443/"), within
    // timeoutSeconds for name lookup, the proxy tunnel and the secure handshake together. False
    // when it could not, with the kind of failure and its words (as Response::failureDetail); an
    // interrupt, before or during, gives Failure::kCancelled within about 50 ms. Once only.
    bool open(const std::string& url, bool direct, double timeoutSeconds, Failure& kind, std::string& why);

    // >0 bytes read, 0 the server closed, -1 failure, nothing within timeoutMs (0 = no limit) or an
    // interrupt.
    long read(void* buffer, size_t capacity, int timeoutMs);
    // False on failure, time-out or interrupt.
    bool writeAll(const void* data, size_t size, int timeoutMs);

    // Any thread: a pending or later open, read or write fails at once. Nothing is freed, so the
    // owner's calls stay safe.
    void interrupt();
    bool interrupted() const { return interrupted_.load(); }

private:
    bool waitFor(bool writing, int64_t deadlineMs);

    Mutex lock_;  // one call into the transfer at a time; never held while waiting
    void* multi_ = nullptr;
    void* easy_ = nullptr;
    std::atomic<int> socket_{-1};
    std::atomic<bool> interrupted_{false};
};

}  // namespace qn::http
