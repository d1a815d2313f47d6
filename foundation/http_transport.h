#pragma once
// What the web client's requests (http.cpp) and its raw connections (http_connection.cpp) share:
// the transport's settings for reaching a server safely, one cancellable run of a transfer, and the
// sorting of a failure into the kinds callers word for themselves. Internal to foundation.
#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <string>

#include "foundation/http_failure.h"

namespace qn::http::transport {

// Prepares the transport for the whole process once; false when it cannot be set up.
bool ready();

// The process-wide state shared by all requests (name lookups and secure sessions), opened on
// first use and never closed; null when the transport cannot be set up.
CURLSH* session();

// Collects the first failure of a run of curl_easy_setopt calls.
class Options {
public:
    explicit Options(CURL* easy) : easy_(easy) {}
    template <typename T>
    void set(CURLoption option, T value) {
        const CURLcode code = curl_easy_setopt(easy_, option, value);
        if (code != CURLE_OK && first_ == CURLE_OK) first_ = code;
    }
    CURLcode result() const { return first_; }

private:
    CURL* easy_;
    CURLcode first_ = CURLE_OK;
};

// http and https only, TLS 1.2 or newer with the certificate and host checks always on (the
// system's CA store; SSL_CERT_FILE and SSL_CERT_DIR replace it, as for every OpenSSL program),
// no signals, the shared name and session cache, and the proxy the environment names
// (https_proxy, http_proxy, no_proxy) unless direct.
void setReachOptions(Options& options, bool direct);

// Makes the secure handshake itself check that the server's certificate names host (a name or an
// address), so a server with another name's certificate never completes one. host must outlive
// the transfer; only for exchanges that stay with one server (no redirects).
void checkNameInHandshake(Options& options, const std::string& host);

// A failure of the secure connection (handshake, certificate or its checks).
bool isSecureFailure(CURLcode code);

// How often a waiting transfer looks at its cancel flag.
inline constexpr int kCancelPollMs = 50;

// Runs the easy handle, already added to multi, until it finishes, or until cancelled() says so
// (checked at least every kCancelPollMs, and whenever curl_multi_wakeup wakes the multi handle):
// then CURLE_ABORTED_BY_CALLBACK with *wasCancelled set. The handle stays in the multi handle.
CURLcode run(CURLM* multi, CURL* easy, const std::function<bool()>& cancelled, bool* wasCancelled);

// The kind of a failed transfer, and in `why` its few lower-case words ("connection refused",
// "timed out", "certificate not trusted for relay.example"; empty when there are none).
// reachedServer: the connection stood before the failure (a time-out then means no answer rather
// than no connection).
Failure classify(CURLcode code, CURL* easy, const std::string& host, bool reachedServer, std::string& why);

}  // namespace qn::http::transport
