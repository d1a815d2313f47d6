/*
 * Builds one checked HTTP request, hands it to the program's transport and sorts the outcome into
 * a few fixed error texts and flags that callers can test. Host, method, target and header lines
 * are checked before the transport is called, so none of them can add lines to the request.
 * hostRequest wraps this for the host's JSON interface and rewords two of the texts for the
 * player, passing the others on as they are.
 */
#include "streaming/guest/http_client.h"

#include <algorithm>

#include "foundation/http.h"
#include "streaming/guest/json_text.h"

namespace qn::guest {
namespace {

// Stricter than HTTP itself, which also allows marks such as '!' and '+' in methods and header
// names.
bool isTokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isValidMethod(const std::string& method) {
    if (method.empty() || method.size() > 16) return false;
    return std::all_of(method.begin(), method.end(), isTokenChar);
}

// Whole "Name: value\r\n" lines with no other line break, taken apart.
bool readHeaderBlock(const std::string& lines, http::Headers& out) {
    // Empty input succeeds with no headers. On failure the lines read so far stay in out, so the
    // caller must drop the request.
    size_t at = 0;
    while (at < lines.size()) {
        const size_t end = lines.find("\r\n", at);
        if (end == std::string::npos) return false;
        const std::string line = lines.substr(at, end - at);
        const size_t colon = line.find(':');
        // This also refuses an empty line, which would end the header early: in "X-A: 1\r\n\r\n"
        // the second line has no colon.
        if (colon == std::string::npos || colon == 0) return false;
        if (!std::all_of(line.begin(), line.begin() + static_cast<long>(colon), isTokenChar)) return false;
        // The split was on CR LF pairs, so a lone CR or LF can still be inside the line. The
        // length 3 keeps the NUL in the set, where a plain C string would end.
        if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return false;
        const size_t value = line.find_first_not_of(' ', colon + 1);
        out.emplace_back(line.substr(0, colon), value == std::string::npos ? std::string() : line.substr(value));
        at = end + 2;
    }
    return true;
}

}  // namespace

bool isValidHostName(const std::string& host) {
    if (host.empty() || host.size() > 255) return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_' || c == ':';
    });
}

bool isValidRequestTarget(const std::string& target) {
    if (target.empty() || target[0] != '/') return false;
    return std::none_of(target.begin(), target.end(), [](char c) {
        // As a signed char, a byte such as 0xC3 would be negative and count as a control byte;
        // unsigned, it passes.
        const auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b == 0x7F;
    });
}

std::string serverUrl(const std::string& host, uint16_t port, bool https) {
    // Without brackets the colons of an IPv6 address would run into the port: "::1" with 8443
    // gives "[::1]:8443".
    const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return std::string(https ? "https://" : "http://") + name + ":" + std::to_string(port);
}

HttpResult httpRequest(const std::string& host, uint16_t port, bool https, const std::string& method,
                       const std::string& pathAndQuery, const std::string& body,
                       const std::string& extraHeaders, unsigned timeoutMs, const std::atomic<bool>* cancel,
                       unsigned deadlineMs) {
    HttpResult result;
    http::Request request;
    if (!isValidHostName(host)) {
        // A name that cannot be used is reported like a host that cannot be reached.
        result.error = kConnectText;
        return result;
    }
    if (!isValidMethod(method) || !isValidRequestTarget(pathAndQuery) ||
        !readHeaderBlock(extraHeaders, request.headers)) {
        result.error = kBadRequestText;
        return result;
    }
    request.method = method;
    request.url = serverUrl(host, port, https) + pathAndQuery;
    request.headers.emplace_back("User-Agent", "QuarnGuest/1");
    if (!body.empty()) request.headers.emplace_back("Content-Type", "application/json");
    request.body = body;
    // 4000 ms gives 4 s to connect and 8 s without movement. The cap keeps the connect time at
    // 1000 s or less.
    const double seconds = std::min(timeoutMs, 1000000u) / 1000.0;
    request.connectTimeoutSeconds = seconds;
    request.timeoutSeconds = 2 * seconds;
    request.deadlineSeconds = deadlineMs / 1000.0;
    request.followRedirects = false;
    request.maxBodyBytes = kMaxAnswerBytes;
    request.cancel = cancel;
    // A plain address is a machine on the local network (the host, a relay found beside it),
    // which a proxy outside that network could not reach.
    request.direct = !https;

    http::Response response = http::perform(request, nullptr, {});
    using http::Failure;
    // The flag is read as well, so an answer that arrived just as the player left is dropped too.
    if (response.failure == Failure::kCancelled || (cancel && cancel->load())) {
        result.error = kLeftText;
    } else if (response.failure == Failure::kTooLarge) {
        // The status is kept if one was read, with a negative one raised to 0; the body is not
        // passed on.
        result.status = std::max(response.status, 0);
        result.error = kTooLargeText;
    } else if (response.status >= 0) {
        // A reply whose body was cut short keeps what arrived.
        result.status = response.status;
        result.body = std::move(response.body);
    } else if (response.failure == Failure::kConnect) {
        result.error = kConnectText;
        // A refused connection was heard from the server, so only a connect that timed out counts
        // as lost.
        result.lost = response.failureDetail.find("timed out") != std::string::npos;
    } else if (response.failure == Failure::kSecure) {
        result.error = std::string(kNoAnswerText) + " (" + response.failureDetail + ")";
    } else if (response.failure == Failure::kSetup) {
        result.error = kBadRequestText;
    } else {
        result.error = kNoAnswerText;
        // A connection that broke sets both flags; a time-out sets only lost.
        result.cutOff = response.failure == Failure::kNoReply;
        result.lost = result.cutOff || response.failure == Failure::kTimedOut;
    }
    return result;
}

HttpResult hostRequest(const std::string& host, const std::string& method, const std::string& path,
                       const std::string& body, const std::atomic<bool>* cancel) {
    return hostRequest(host, kHostPort, method, path, body, cancel);
}

HttpResult hostRequest(const std::string& host, uint16_t port, const std::string& method, const std::string& path,
                       const std::string& body, const std::atomic<bool>* cancel, unsigned deadlineMs) {
    HttpResult result = httpRequest(host, port, false, method, path, body, "", kHostRequestTimeoutMs, cancel, deadlineMs);
    const std::string portText = std::to_string(port);
    // Whole texts are compared, so "no answer" followed by a reason in brackets, "left" and
    // "answer too large" pass through unchanged. Status, body and flags are not touched.
    if (result.error == kConnectText) {
        result.error = "Could not connect to host on port " + portText;
    } else if (result.error == kNoAnswerText) {
        result.error = "Host did not answer on port " + portText +
                       ". Is Quarn open to the Streaming tab, and is the host firewall allowing it?";
    }
    return result;
}

std::string pairStatusPath(const std::string& deviceId) {
    return "/quarn/v1/pair/status?deviceId=" + urlEscape(deviceId);
}

}  // namespace qn::guest
