/*
 * Opens one connection through libcurl in connect-only mode, then moves raw bytes over it. The
 * open step runs the easy handle inside the multi handle until the connection stands, and keeps
 * its socket. Reads and writes then try libcurl first and wait on that socket only when it answers
 * CURLE_AGAIN, holding the lock for the try and not for the wait. An interrupt sets a flag that
 * nothing clears, so an interrupted object stays unusable.
 */
#include "foundation/raw_connection.h"

#include <algorithm>
#include <cmath>

#include "foundation/http_transport.h"
#include "foundation/ids.h"
#include "platform/sockets.h"

namespace qn::http {
namespace {

CURLM* multiOf(void* handle) { return static_cast<CURLM*>(handle); }
CURL* easyOf(void* handle) { return static_cast<CURL*>(handle); }

std::string hostOf(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    char* host = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr)
        return {};
    std::string text = host;
    curl_free(host);
    return text;
}

}  // namespace

RawConnection::RawConnection() {
    // The multi handle lives as long as the object: it keeps the connection once made, and an
    // interrupt may wake it from any thread.
    globalInit();
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
}

RawConnection::~RawConnection() {
    // libcurl wants the easy handle taken out of the multi handle before either is cleaned up.
    // Removing one that open never added does nothing.
    if (multi_ != nullptr && easy_ != nullptr) curl_multi_remove_handle(multiOf(multi_), easyOf(easy_));
    if (easy_ != nullptr) curl_easy_cleanup(easyOf(easy_));
    if (multi_ != nullptr) curl_multi_cleanup(multiOf(multi_));
}

bool RawConnection::open(const std::string& url, bool direct, double timeoutSeconds, Failure& kind, std::string& why) {
    // Fills both outputs and returns false, so a failing exit is one statement. On success kind
    // and why keep what the caller had in them.
    auto fail = [&](Failure failure, const std::string& words) {
        kind = failure;
        why = words;
        return false;
    };
    if (multi_ == nullptr || easy_ == nullptr || transport::session() == nullptr) return fail(Failure::kSetup, "the transport failed");
    if (interrupted_) return fail(Failure::kCancelled, "cancelled");
    CURL* easy = easyOf(easy_);
    const std::string host = hostOf(url);
    transport::Options o(easy);
    o.set(CURLOPT_URL, url.c_str());
    transport::setReachOptions(o, direct);
    transport::checkNameInHandshake(o, host);
    // Connect (through the proxy's tunnel and the secure handshake) and stop: the caller speaks.
    o.set(CURLOPT_CONNECT_ONLY, 1L);
    o.set(CURLOPT_HTTPPROXYTUNNEL, 1L);
    // Rounded up and held to at least 1 ms, because libcurl reads 0 as its own long default: 0
    // seconds gives 1, and 2.5 gives 2500.
    o.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(std::max(timeoutSeconds, 0.001) * 1000)));
    if (o.result() != CURLE_OK) return fail(Failure::kSetup, "the transport failed");
    if (curl_multi_add_handle(multiOf(multi_), easy) != CURLM_OK) return fail(Failure::kSetup, "the transport failed");

    bool cancelled = false;
    const CURLcode code =
        transport::run(multiOf(multi_), easy, [this] { return interrupted_.load(); }, &cancelled);
    // Looked at before the code, so an interrupted open reports kCancelled whatever the transfer
    // ended with.
    if (cancelled) return fail(Failure::kCancelled, "cancelled");
    if (code != CURLE_OK) {
        std::string words;
        const Failure failure = transport::classify(code, easy, host, false, words);
        return fail(failure, words);
    }
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD)
        return fail(Failure::kNoReply, "connection closed");
    // Stored before the flag is read again, while interrupt sets the flag before it reads the
    // socket. Whichever order the two threads run in, at least one of them sees the other's write.
    socket_ = static_cast<int>(socket);
    // An interrupt that came while the socket was being stored has not shut it down.
    if (interrupted_) return fail(Failure::kCancelled, "cancelled");
    return true;
}

// A deadline of 0 means no limit and is passed on as -1. False covers a passed deadline, a failed
// wait and an interrupt alike, and the callers give up on each.
bool RawConnection::waitFor(bool writing, int64_t deadlineMs) {
    int waitMs = -1;
    if (deadlineMs > 0) {
        const int64_t left = deadlineMs - steadyMilliseconds();
        if (left <= 0) return false;
        waitMs = static_cast<int>(std::min<int64_t>(left, 1 << 30));
    }
    return platform::waitDescriptor(socket_, writing, waitMs) && !interrupted_;
}

// The deadline is fixed once, so wake-ups that bring no usable bytes do not extend it: with
// timeoutMs 500, a fruitless wake after 300 ms leaves 200.
long RawConnection::read(void* buffer, size_t capacity, int timeoutMs) {
    const int64_t deadline = timeoutMs > 0 ? steadyMilliseconds() + timeoutMs : 0;
    for (;;) {
        if (interrupted_ || socket_ < 0) return -1;
        size_t got = 0;
        CURLcode code;
        {
            MutexLock guard(lock_);
            code = curl_easy_recv(easyOf(easy_), buffer, capacity, &got);
        }
        // The shutdown made by an interrupt can look like the server closing, so the flag turns
        // that 0 into -1.
        if (code == CURLE_OK) return interrupted_ ? -1 : static_cast<long>(got);
        if (code != CURLE_AGAIN || !waitFor(false, deadline)) return -1;
    }
}

// Sends in as many pieces as libcurl takes. After false, part of the data may already have gone
// out, and the caller is not told how much.
bool RawConnection::writeAll(const void* data, size_t size, int timeoutMs) {
    const int64_t deadline = timeoutMs > 0 ? steadyMilliseconds() + timeoutMs : 0;
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        if (interrupted_ || socket_ < 0) return false;
        size_t sent = 0;
        CURLcode code;
        {
            MutexLock guard(lock_);
            code = curl_easy_send(easyOf(easy_), bytes + done, size - done, &sent);
        }
        if (code == CURLE_OK) {
            done += sent;
        } else if (code != CURLE_AGAIN || !waitFor(true, deadline)) {
            return false;
        }
    }
    return true;
}

void RawConnection::interrupt() {
    // Set first, so a thread woken by either call below finds the flag already up.
    interrupted_ = true;
    platform::shutdownDescriptor(socket_);
    if (multi_ != nullptr) curl_multi_wakeup(multiOf(multi_));
}

}  // namespace qn::http
