#pragma once
// Reading one HTTP/1.1 request the way the host's JSON interface and the relay take them: a head
// up to the first blank line, a body of the length the head declares, one request per connection.
// The reader pulls bytes through a ByteSource, so a socket, a test script or a fuzz loop can feed
// it; limits bound what a peer can make it hold or wait for.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qn::platform {
class Socket;
}

namespace qn::net {

struct ByteSource {
    // Up to capacity bytes, waiting at most timeoutMs: >0 bytes read, 0 the peer closed,
    // -1 failure or nothing arrived in time.
    std::function<long(char* buffer, size_t capacity, int timeoutMs)> receive;
    // Steady-clock milliseconds.
    std::function<int64_t()> nowMs;
};

// Reads from a connected socket on the steady clock.
ByteSource socketSource(const platform::Socket& socket);

struct HttpLimits {
    int receiveTimeoutMs = 3000;  // the longest silence one receive waits through
    int requestTimeoutMs = 10000;  // the whole request, head and body
    size_t maxHeadBytes = 1048575;  // more than this without a blank line: not a request
    size_t maxBodyBytes = 65536;  // a larger declared body is refused unread
};

struct RequestHead {
    std::string head;  // the bytes before the first CR LF CR LF
    std::string rest;  // what arrived after it
};

struct RequestLine {
    std::string method;  // as sent, case and all
    std::string target;
    std::string path;  // target before the first "?"
    std::string query;  // target after the first "?", empty when none
};

struct HttpRequest {
    RequestLine line;
    std::string head;
    std::string body;
};

// The head of a request, or nothing when the peer closed, fell silent, ran past the deadline or
// sent more than maxHeadBytes without a blank line. deadlineMs is on the source's clock.
std::optional<RequestHead> readRequestHead(ByteSource& source, const HttpLimits& limits, int64_t deadlineMs);

// The method, target, path and query of the head's first line. A line without a space gives an
// empty method and target.
RequestLine parseRequestLine(const std::string& head);

// The number after the first "content-length:" of the head (any case, blanks skipped, read up to
// the first non-digit); 0 when there is none, -1 when it is negative, INT64_MAX when it overflows.
int64_t declaredContentLength(const std::string& head);

// The head with A to Z lowered and every other byte kept, so positions in it match the head's.
std::string lowerAscii(const std::string& text);
// The value of the first header line of the head named `name` (any case), without the blanks
// around it; empty when there is none.
std::string headerValue(const std::string& head, const std::string& name);

// The body after a head: `rest` topped up to `length` bytes. A peer that closes or falls silent
// first leaves the shorter body; nothing when the deadline passes or the length is negative or
// above maxBodyBytes.
std::optional<std::string> readRequestBody(ByteSource& source, std::string rest, int64_t length,
                                           const HttpLimits& limits, int64_t deadlineMs);

// Whether `received`, the first bytes of a connection, hold a whole request: its head and the
// body the head declares (a request that declares none, an upgrade say, is whole at its head).
// Also true once they can never become one within the limits (a head past maxHeadBytes, a
// declared body that is negative or past maxBodyBytes): reading them refuses it.
bool holdsWholeRequest(const std::string& received, const HttpLimits& limits);
// The head of `received` (the bytes before the first blank line), or nothing while it has none.
std::optional<std::string> receivedHead(const std::string& received);

// Head, line and body of one request within limits.requestTimeoutMs; nothing means close the
// connection without an answer.
std::optional<HttpRequest> readHttpRequest(ByteSource& source, const HttpLimits& limits);

// The decoded value of the first name=value item of an "&"-separated query whose name equals
// `name` byte for byte; "%" and two hex digits become that byte, "+" a space, any other "%" stays.
// Empty when no item has the name.
std::string queryValue(const std::string& query, const std::string& name);

}  // namespace qn::net
