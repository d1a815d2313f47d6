#include "streaming/guest/http_client.h"

#include <algorithm>
#include <vector>

#include "streaming/guest/connection.h"
#include "streaming/guest/http_response.h"
#include "streaming/guest/json_text.h"

namespace qn::guest {
namespace {

constexpr size_t kMaxHeadBytes = 64 << 10;

bool isTokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isValidMethod(const std::string& method) {
    if (method.empty() || method.size() > 16) return false;
    for (const char c : method) {
        if (!isTokenChar(c)) return false;
    }
    return true;
}

// Whole "Name: value\r\n" lines with no other line break.
bool isValidHeaderBlock(const std::string& lines) {
    size_t at = 0;
    while (at < lines.size()) {
        const size_t end = lines.find("\r\n", at);
        if (end == std::string::npos) return false;
        const std::string line = lines.substr(at, end - at);
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) return false;
        for (size_t i = 0; i < colon; ++i) {
            if (!isTokenChar(line[i])) return false;
        }
        for (const char c : line) {
            if (c == '\r' || c == '\n' || c == '\0') return false;
        }
        at = end + 2;
    }
    return true;
}

std::string hostField(const std::string& host, uint16_t port, bool https) {
    const bool defaultPort = port == (https ? 443 : 80);
    return defaultPort ? host : host + ":" + std::to_string(port);
}

}  // namespace

HttpResult httpRequest(const std::string& host, uint16_t port, bool https, const std::string& method,
                       const std::string& pathAndQuery, const std::string& body,
                       const std::string& extraHeaders, unsigned timeoutMs, const std::atomic<bool>* cancel) {
    HttpResult result;
    auto left = [&] {
        result.status = 0;
        result.body.clear();
        result.error = kLeftText;
        return result;
    };
    if (!isValidHostName(host)) {
        result.error = kConnectText;
        return result;
    }
    if (!isValidMethod(method) || !isValidRequestTarget(pathAndQuery) || !isValidHeaderBlock(extraHeaders)) {
        result.error = kBadRequestText;
        return result;
    }
    const int timeout = static_cast<int>(std::min(timeoutMs, 1000000u));
    const int exchangeTimeout = 2 * timeout;
    OpenFailure failure;
    auto connection = Connection::open(host, port, https, timeout, exchangeTimeout, cancel, &failure);
    if (!connection) {
        if (failure.kind == OpenFailure::kCancelled) return left();
        if (failure.kind == OpenFailure::kNoSocket) result.error = kNoSocketText;
        else if (failure.kind == OpenFailure::kCannotConnect) result.error = kConnectText;
        else result.error = std::string(kNoAnswerText) + " (" + failure.reason + ")";
        return result;
    }

    std::string request = method + " " + pathAndQuery + " HTTP/1.1\r\nHost: " + hostField(host, port, https) +
                          "\r\nUser-Agent: QuarnGuest/1\r\nConnection: close\r\n" + extraHeaders;
    if (!body.empty()) request += "Content-Type: application/json\r\n";
    if (!body.empty() || (method != "GET" && method != "HEAD"))
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n";
    request += body;
    if (!connection->writeAll(request.data(), request.size(), exchangeTimeout)) {
        if (cancel && cancel->load()) return left();
        result.error = kNoAnswerText;
        return result;
    }

    HttpResponseReader reader(kMaxHeadBytes, kMaxAnswerBytes);
    std::vector<char> buffer(64 << 10);
    using State = HttpResponseReader::State;
    State state = reader.state();
    while (state == State::kHead || state == State::kBody) {
        const long n = connection->read(buffer.data(), buffer.size(), exchangeTimeout);
        if (n > 0) {
            state = reader.feed(buffer.data(), static_cast<size_t>(n));
        } else if (n == 0 || reader.headRead()) {
            // A closed connection ends a body that runs until the close; a failed read after the
            // head keeps the body read so far.
            state = reader.close();
        } else {
            break;
        }
    }
    if (cancel && cancel->load()) return left();
    if (!reader.headRead()) {
        result.error = kNoAnswerText;
        return result;
    }
    result.status = reader.head().status;
    if (state == State::kTooLarge) {
        result.error = kTooLargeText;
        return result;
    }
    result.body = std::move(reader.body());
    return result;
}

HttpResult hostRequest(const std::string& host, const std::string& method, const std::string& path,
                       const std::string& body) {
    return hostRequest(host, kHostPort, method, path, body);
}

HttpResult hostRequest(const std::string& host, uint16_t port, const std::string& method, const std::string& path,
                       const std::string& body) {
    HttpResult result = httpRequest(host, port, false, method, path, body, "", 4000);
    const std::string portText = std::to_string(port);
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
