#include "foundation/http.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <memory>

#include "foundation/job_runner.h"
#include "foundation/http_transport.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/text.h"

namespace qn::http {
namespace {

constexpr const char* kUserAgent = "Quarn-Windows/1.0";
constexpr const char* kProtocols = "http,https";
constexpr long kMaxRedirects = 10;
constexpr double kDefaultTimeoutSeconds = 30;
constexpr double kLongestTimeoutSeconds = 7 * 24 * 3600;
// WinHTTP-compatible limits on the parts of an address, kept so that the same addresses are
// accepted everywhere.
constexpr size_t kMaxHost = 511;
constexpr size_t kMaxPathOrQuery = 8191;

struct UrlParts {
    std::string scheme, host, path, query;
};

std::string urlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
    std::string copy = text;
    curl_free(text);
    return copy;
}

bool splitUrl(const std::string& text, UrlParts& parts) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
    parts.scheme = toLower(urlPart(url.get(), CURLUPART_SCHEME));
    parts.host = urlPart(url.get(), CURLUPART_HOST);
    parts.path = urlPart(url.get(), CURLUPART_PATH);
    parts.query = urlPart(url.get(), CURLUPART_QUERY);
    return true;
}

bool isWebScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

bool usableUrl(const std::string& text) {
    UrlParts parts;
    return splitUrl(text, parts) && isWebScheme(parts.scheme) && !parts.host.empty() &&
           parts.host.size() <= kMaxHost && parts.path.size() <= kMaxPathOrQuery &&
           parts.query.size() + 1 <= kMaxPathOrQuery;
}

// "HTTP/1.1 200 OK" or "HTTP/2 200": the number after the first blank, 0 when unreadable.
int statusFromLine(const std::string& line) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) return 0;
    const std::string code = line.substr(space + 1, 3);
    return code.size() == 3 && isAllDigits(code) ? std::atoi(code.c_str()) : 0;
}

// Content-Length as a whole decimal number, -1 when missing or not one.
long long expectedTotal(const std::map<std::string, std::string>& headers) {
    const auto found = headers.find("content-length");
    if (found == headers.end()) return -1;
    const std::string text = trim(found->second);
    if (text.empty()) return -1;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return *end == '\0' && errno == 0 ? value : -1;
}

bool diskFull(int code) { return code == ENOSPC || code == EDQUOT; }

std::string writeErrorText(int code) { return diskFull(code) ? "disk full" : "write failed"; }

// The failure of a write that ended with the error code, in words and as its kind.
void setWriteFailure(std::string& error, Failure& failure, int code) {
    error = writeErrorText(code);
    failure = diskFull(code) ? Failure::kDiskFull : Failure::kLocal;
}

using Clock = std::chrono::steady_clock;

double timeoutOf(const Request& request) {
    const double seconds = request.timeoutSeconds > 0 ? request.timeoutSeconds : kDefaultTimeoutSeconds;
    return std::min(seconds, kLongestTimeoutSeconds);
}

// The state of one call, shared with the transport's callbacks.
struct Exchange {
    Exchange(const Request& r, std::FILE* f, const Progress& p, CURL* e)
        : request(r), file(f), progress(p), easy(e), currentUrl(r.url),
          stallLimit(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutOf(r)))) {
        UrlParts parts;
        if (splitUrl(r.url, parts)) host = parts.host;
    }

    void touch() { lastActivity = Clock::now(); }

    const Request& request;
    std::FILE* file;
    const Progress& progress;
    CURL* easy;
    Response response;
    // The reply being received is the final one (not a redirect about to be followed) and
    // its headers are complete: from here on failures belong to reading the body.
    bool replied = false;
    long long received = 0;
    long long total = -1;
    std::string currentUrl;
    std::string host;  // of the address asked for
    bool redirectRefused = false;
    std::string writeError;
    Failure writeFailure = Failure::kLocal;
    // Stall watch: from the moment a connection stands, the exchange may go this long without
    // a byte moving either way.
    Clock::duration stallLimit;
    bool connected = false;
    Clock::time_point lastActivity;
    curl_off_t lastSent = 0;
    curl_off_t lastReceived = 0;
    bool stalled = false;
    bool cancelled = false;  // the job making the request was cancelled
    bool tooLarge = false;
    std::exception_ptr pending;  // an exception of a callback, rethrown once the transport is out
};

bool isRedirectReply(const Exchange& x) {
    return x.response.status >= 300 && x.response.status <= 399 &&
           x.response.headers.count("location") > 0;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    x.touch();
    try {
        const std::string line(data, length);
        if (startsWith(line, "HTTP/")) {  // a new reply: interim, redirect or final
            x.response.status = statusFromLine(line);
            x.response.headers.clear();
            x.replied = false;
        } else if (trim(line).empty()) {
            const bool followed = x.request.followRedirects && isRedirectReply(x);
            x.replied = x.response.status >= 200 && !followed;
            if (x.replied) x.total = expectedTotal(x.response.headers);
        } else if (const size_t colon = line.find(':'); colon != std::string::npos) {
            x.response.headers[toLower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
        }
        return length;
    } catch (...) {
        x.pending = std::current_exception();
        return 0;
    }
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    if (length == 0) return 0;
    x.touch();
    try {
        // The body as it is decoded: a small compressed answer can unpack to any size.
        const size_t limit = x.request.maxBodyBytes;
        const auto received = static_cast<size_t>(x.received);
        if (limit > 0 && (length > limit || received > limit - length)) {
            x.tooLarge = true;
            return 0;
        }
        if (x.file != nullptr) {
            errno = 0;
            if (std::fwrite(data, 1, length, x.file) != length || std::fflush(x.file) != 0) {
                setWriteFailure(x.writeError, x.writeFailure, errno);
                return 0;
            }
        } else {
            x.response.body.append(data, length);
        }
        x.received += static_cast<long long>(length);
        if (x.progress) x.progress(x.received, x.total);
        return length;
    } catch (...) {
        x.pending = std::current_exception();
        return 0;
    }
}

// Runs after the connection for each hop is made and before anything is sent on it, so a
// redirect the transport would follow can still be refused.
int onPrerequest(void* user, char*, char*, int, int) {
    auto& x = *static_cast<Exchange*>(user);
    char* url = nullptr;
    curl_easy_getinfo(x.easy, CURLINFO_EFFECTIVE_URL, &url);
    const std::string next = url != nullptr ? url : "";
    if (!redirectAllowed(x.currentUrl, next)) {
        x.redirectRefused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    x.currentUrl = next;
    x.connected = true;
    x.touch();
    return CURL_PREREQFUNC_OK;
}

// Called at least once a second while a transfer runs, also when nothing arrives.
int onTransferInfo(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto& x = *static_cast<Exchange*>(user);
    // A cancelled job (the program is ending, or the user gave up) does not wait for the server.
    if (currentJobCancelled()) {
        x.cancelled = true;
        return 1;
    }
    if (received != x.lastReceived || sent != x.lastSent) {
        x.lastReceived = received;
        x.lastSent = sent;
        x.touch();
    } else if (x.connected && Clock::now() - x.lastActivity > x.stallLimit) {
        x.stalled = true;
        return 1;
    }
    return 0;
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    bool add(const std::string& line) {
        curl_slist* longer = curl_slist_append(list, line.c_str());
        if (longer == nullptr) return false;
        list = longer;
        return true;
    }
};

bool hasHeader(const Headers& headers, const char* name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return equalsIgnoreCase(header.first, name); });
}

// The caller's headers in order, then the default agent; the transport's own additions that a
// caller did not ask for (an "Expect: 100-continue" pause, a form content type) are suppressed.
bool buildHeaders(const Request& request, HeaderList& out) {
    for (const auto& [name, value] : request.headers) {
        // "Name;" is how the transport sends a header with an empty value.
        if (!out.add(value.empty() ? name + ";" : name + ": " + value)) return false;
    }
    if (!hasHeader(request.headers, "User-Agent") && !out.add(std::string("User-Agent: ") + kUserAgent))
        return false;
    if (!hasHeader(request.headers, "Expect") && !out.add("Expect:")) return false;
    if (!hasHeader(request.headers, "Content-Type") && !out.add("Content-Type:")) return false;
    return true;
}

CURLcode configure(Exchange& x, const HeaderList& headers) {
    const Request& request = x.request;
    transport::Options o(x.easy);
    o.set(CURLOPT_URL, request.url.c_str());
    transport::setReachOptions(o, request.direct);
    o.set(CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    o.set(CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    o.set(CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    if (!request.followRedirects) transport::checkNameInHandshake(o, x.host);
    o.set(CURLOPT_MAXREDIRS, kMaxRedirects);
    o.set(CURLOPT_PREREQFUNCTION, onPrerequest);
    o.set(CURLOPT_PREREQDATA, static_cast<void*>(&x));

    // Each phase gets the whole time-out: reaching the server here, every stall of the
    // exchange in the stall watch. No limit on the total unless the caller sets a deadline, so
    // long downloads live.
    const double connectSeconds =
        request.connectTimeoutSeconds > 0 ? std::min(request.connectTimeoutSeconds, kLongestTimeoutSeconds)
                                          : timeoutOf(request);
    o.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(connectSeconds * 1000)));
    if (request.deadlineSeconds > 0)
        o.set(CURLOPT_TIMEOUT_MS,
              static_cast<long>(std::ceil(std::min(request.deadlineSeconds, kLongestTimeoutSeconds) * 1000)));
    o.set(CURLOPT_NOPROGRESS, 0L);
    o.set(CURLOPT_XFERINFOFUNCTION, onTransferInfo);
    o.set(CURLOPT_XFERINFODATA, static_cast<void*>(&x));

    o.set(CURLOPT_HTTPHEADER, headers.list);
    o.set(CURLOPT_HEADERFUNCTION, onHeader);
    o.set(CURLOPT_HEADERDATA, static_cast<void*>(&x));
    o.set(CURLOPT_WRITEFUNCTION, onBody);
    o.set(CURLOPT_WRITEDATA, static_cast<void*>(&x));

    const std::string& method = request.method;
    if (!request.body.empty() || method == "POST") {
        o.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        o.set(CURLOPT_POSTFIELDS, request.body.data());
        if (method != "POST") o.set(CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD") {
        o.set(CURLOPT_NOBODY, 1L);
    } else if (!method.empty() && method != "GET") {
        o.set(CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    return o.result();
}

Response failure(const std::string& error, Failure kind = Failure::kSetup) {
    Response response;
    response.error = error;
    response.failure = kind;
    return response;
}

// Turns the transport's outcome into the reply the caller sees.
Response conclude(Exchange& x, CURLcode code, bool cancelled) {
    Response& r = x.response;
    if (code == CURLE_OK) return std::move(r);
    if (x.cancelled) return failure("request cancelled");
    if (cancelled) {
        r.body.clear();
        r.error = "cancelled";
        r.failure = Failure::kCancelled;
        return std::move(r);
    }
    if (x.stalled) code = CURLE_OPERATION_TIMEDOUT;
    // A redirect we will not follow (another scheme, or https down to http): the 3xx reply
    // itself is the answer, as when redirects are off.
    if (x.redirectRefused || (code == CURLE_UNSUPPORTED_PROTOCOL && isRedirectReply(x))) {
        log("http redirect not followed: " + withoutQuery(x.currentUrl) + " -> " +
            withoutQuery(r.headers["location"]));
        r.body.clear();
        r.error.clear();
        return std::move(r);
    }
    if (x.tooLarge) {
        r.body.clear();
        r.error = "answer too large";
        r.failure = Failure::kTooLarge;
        return std::move(r);
    }
    if (!x.writeError.empty()) {
        r.error = x.writeError;
        r.failure = x.writeFailure;
        return std::move(r);
    }
    if (x.replied) {
        r.error = errorText("read", code);
        return std::move(r);
    }
    Response failed = failure(errorText("request", code));
    UrlParts parts;
    splitUrl(x.currentUrl, parts);
    failed.failure = transport::classify(code, x.easy, parts.host, x.connected, failed.failureDetail);
    return failed;
}

}  // namespace

void globalInit() { transport::ready(); }

std::string errorText(const char* step, int transportCode) {
    const std::string name = step;
    switch (transportCode) {
        case CURLE_OPERATION_TIMEDOUT:
            return name + ": timed out";
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return name + ": server name not found";
        case CURLE_COULDNT_CONNECT:
            return name + ": could not connect";
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return name + ": connection dropped";
        default:
            if (transport::isSecureFailure(static_cast<CURLcode>(transportCode)))
                return name + ": secure connection failed";
            return name + " failed (" + std::to_string(static_cast<unsigned>(transportCode)) + ")";
    }
}

bool redirectAllowed(const std::string& fromUrl, const std::string& toUrl) {
    UrlParts from, to;
    if (!splitUrl(toUrl, to) || !isWebScheme(to.scheme)) return false;
    const bool fromSecure = splitUrl(fromUrl, from) && from.scheme == "https";
    return !(fromSecure && to.scheme == "http");
}

Response perform(const Request& request, std::FILE* file, const Progress& progress) {
    // An unusable address is reported before an unusable transport.
    if (!usableUrl(request.url)) return failure("Invalid address: " + request.url);
    if (transport::session() == nullptr) return failure("libcurl is unavailable");

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) return failure(errorText("open request", CURLE_OUT_OF_MEMORY));
    Exchange x(request, file, progress, easy.get());
    HeaderList headers;
    if (!buildHeaders(request, headers)) return failure(errorText("open request", CURLE_OUT_OF_MEMORY));
    if (const CURLcode code = configure(x, headers); code != CURLE_OK)
        return failure(errorText("open request", code));

    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
    if (!multi || curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK)
        return failure(errorText("open request", CURLE_OUT_OF_MEMORY));
    const std::atomic<bool>* cancel = request.cancel;
    bool cancelled = false;
    // The caller's flag, or the cancel of the job the request runs in (the program is ending, or
    // the user gave up), ends the wait for the server within one poll.
    const CURLcode code = transport::run(
        multi.get(), easy.get(),
        [cancel, &x] {
            if (cancel != nullptr && cancel->load()) return true;
            x.cancelled = x.cancelled || currentJobCancelled();
            return x.cancelled;
        },
        &cancelled);
    curl_multi_remove_handle(multi.get(), easy.get());
    if (x.pending) std::rethrow_exception(x.pending);
    return conclude(x, code, cancelled);
}

Response request(const Request& request) {
    Response response = perform(request, nullptr, {});
    if (response.status < 0)
        log("http " + request.method + " " + withoutQuery(request.url) + ": " + response.error);
    return response;
}

Response get(const std::string& url, const Headers& headers) {
    Request r;
    r.url = url;
    r.headers = headers;
    return request(r);
}

Response download(const Request& request, const std::string& targetPath, const Progress& progress) {
    createDirectories(parentPath(targetPath));
    // The body lands beside the target and replaces it only once complete: a failed download
    // leaves an earlier good file untouched.
    const std::string partPath = targetPath + ".part";
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(partPath.c_str(), "wbe"), std::fclose);
    if (!file) return failure("Could not create " + targetPath);
    struct RemovePart {
        const std::string& path;
        bool keep = false;
        ~RemovePart() {
            if (!keep) std::remove(path.c_str());
        }
    } cleanup{partPath};

    Response response = perform(request, file.get(), progress);
    bool complete = response.status >= 200 && response.status <= 299 && response.error.empty();
    if (complete && ::fsync(fileno(file.get())) != 0) {
        setWriteFailure(response.error, response.failure, errno);
        complete = false;
    }
    errno = 0;
    if (std::fclose(file.release()) != 0 && complete) {
        setWriteFailure(response.error, response.failure, errno);
        complete = false;
    }
    if (complete && std::rename(partPath.c_str(), targetPath.c_str()) != 0) {
        response.error = "Could not create " + targetPath;
        complete = false;
    }
    cleanup.keep = complete;
    return response;
}

std::string withoutQuery(const std::string& url) { return url.substr(0, url.find('?')); }

}  // namespace qn::http
