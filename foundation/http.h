#pragma once
// A small synchronous HTTP and HTTPS client. One call sends one request and returns the whole
// reply, or a short English error text; calls block, so they belong on background jobs.
//
// A status of 0 or above is the server's code, whatever it is: callers decide by it and read
// the body. A status below 0 means no reply came, and `error` says why. `error` is also set
// when a reply came but its body was cut short.
//
// Requests go through the proxy the environment names (https_proxy, http_proxy, no_proxy), unless
// a request asks to go direct; certificates are always checked.
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/http_failure.h"

namespace qn::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Called with the body bytes received so far and the reply's Content-Length (-1 without one),
// once per stored chunk, on the calling thread.
using Progress = std::function<void(long long received, long long total)>;

struct Request {
    std::string method = "GET";
    // Absolute http or https URL, already percent-encoded where needed.
    std::string url;
    // Sent in this order. Without a "User-Agent" of its own the request carries the default one.
    Headers headers;
    // Empty means no body.
    std::string body;
    // Applies to each phase on its own: reaching the server (name lookup, connection and the
    // secure handshake) and every stretch of the exchange in which no byte moves. A long
    // download that keeps moving is never cut. Values of 0 or below mean the default.
    double timeoutSeconds = 30;
    // Redirects to http or https only, never from https down to http; a refused redirect comes
    // back as the 3xx reply itself.
    bool followRedirects = true;
    // Largest body taken, in memory or into the file, counted as it is decoded; 0 means no limit.
    // A longer answer ends the exchange with the error "answer too large" and an empty body, so a
    // runaway server (an endless answer, a small compressed one that unpacks to gigabytes) cannot
    // fill the memory or the disk.
    size_t maxBodyBytes = 0;
    // Reaching the server may take this long instead of timeoutSeconds, when above 0.
    double connectTimeoutSeconds = 0;
    // The longest the whole exchange may take, however steadily bytes trickle in; 0 means none.
    double deadlineSeconds = 0;
    // When given, the exchange ends within about 50 ms of it turning true (Failure::kCancelled).
    const std::atomic<bool>* cancel = nullptr;
    // Straight to the server, even when the environment names a proxy: for machines on the local
    // network, which a proxy outside it cannot reach.
    bool direct = false;
};

struct Response {
    int status = -1;
    // The body after gzip or deflate coding is undone; empty when it went into a file.
    std::string body;
    // Names trimmed and lower-cased, values trimmed; of repeated names the last one wins.
    std::map<std::string, std::string> headers;
    std::string error;
    Failure failure = Failure::kNone;
    // For kConnect and kSecure: what went wrong in a few lower-case words ("connection refused",
    // "timed out", "certificate not trusted for example.org").
    std::string failureDetail;
};

// Prepares the transport for the whole process. The program calls it first thing, before any
// thread starts; every operation below also makes sure it has run, so calling it is optional.
void globalInit();

// Body in memory. A request that gets no reply is also written to the log.
Response request(const Request& request);
// A "GET" with the defaults.
Response get(const std::string& url, const Headers& headers = {});
// Streams the body into target + ".part" and moves that file over the target only after a
// complete 2xx reply, so a failed download never harms a file already at the target; on any
// failure the ".part" file is removed. Creates the target's folder.
Response download(const Request& request, const std::string& targetPath, const Progress& progress);
// The one exchange the three above build on: with a file the body is written to it (flushed
// chunk by chunk) instead of memory; progress may be empty.
Response perform(const Request& request, std::FILE* file, const Progress& progress);

// Error text for a failed step ("connect", "open request", "request", "read") and the
// transport's code: "<step>: timed out", ": server name not found", ": could not connect",
// ": connection dropped", ": secure connection failed", else "<step> failed (<code>)".
std::string errorText(const char* step, int transportCode);

// Whether a redirect from one URL to another is followed: only to http or https, and never
// from https to http.
bool redirectAllowed(const std::string& fromUrl, const std::string& toUrl);

// An address for the log: its query may carry a service's keys.
std::string withoutQuery(const std::string& url);

}  // namespace qn::http
