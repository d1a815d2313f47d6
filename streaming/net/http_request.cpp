/*
 * Reads one request from a ByteSource under time and size limits and picks fields out of its text.
 * readHttpRequest sets one deadline, collects bytes up to the blank line, hands what came after it
 * to the body reader, and parses the request line last. The parsers work on plain strings, so
 * holdsWholeRequest can apply the same length rule to bytes that were received elsewhere. A
 * refusal is an empty optional, while a body cut short by the peer is a normal result.
 */
#include "streaming/net/http_request.h"

#include <algorithm>
#include <limits>

#include "foundation/encoding.h"
#include "foundation/ids.h"
#include "platform/sockets.h"

namespace qn::net {

namespace {

constexpr size_t kChunk = 8192;
const std::string kBlankLine = "\r\n\r\n";

// How long the next receive may wait: the silence limit, cut to what is left of the deadline;
// 0 when the deadline has passed.
int nextWaitMs(ByteSource& source, const HttpLimits& limits, int64_t deadlineMs) {
    // With 1200 ms left and a silence limit of 3000 the wait is 1200, so a receive that keeps to
    // its timeout does not outlast the deadline.
    int64_t left = deadlineMs - source.nowMs();
    if (left <= 0) return 0;
    return static_cast<int>(std::min<int64_t>(left, limits.receiveTimeoutMs));
}

}  // namespace

ByteSource socketSource(const platform::Socket& socket) {
    ByteSource source;
    // The socket is captured by reference, so it must outlive the ByteSource and each copy of it.
    source.receive = [&socket](char* buffer, size_t capacity, int timeoutMs) -> long {
        if (!platform::waitReadable(socket, timeoutMs)) return -1;
        return platform::receiveSome(socket, buffer, capacity);
    };
    source.nowMs = steadyMilliseconds;
    return source;
}

std::optional<RequestHead> readRequestHead(ByteSource& source, const HttpLimits& limits, int64_t deadlineMs) {
    std::string buffer;
    char chunk[kChunk];
    // Bytes before this position have been searched, so a head that comes in many small pieces is
    // not scanned from its start each time.
    size_t searchFrom = 0;
    for (;;) {
        size_t end = buffer.find(kBlankLine, searchFrom);
        if (end != std::string::npos) return RequestHead{buffer.substr(0, end), buffer.substr(end + kBlankLine.size())};
        // Tested only while no blank line is found, and before the next receive, so the buffer can
        // exceed the limit by at most one chunk of 8192 bytes.
        if (buffer.size() > limits.maxHeadBytes) return std::nullopt;
        // The blank line may straddle two receives.
        searchFrom = buffer.size() >= 3 ? buffer.size() - 3 : 0;
        // The clock is read only when more bytes are needed, so a head completed by the last
        // receive is still returned if the deadline passed meanwhile.
        int wait = nextWaitMs(source, limits, deadlineMs);
        if (wait <= 0) return std::nullopt;
        long got = source.receive(chunk, sizeof chunk, wait);
        if (got <= 0) return std::nullopt;
        buffer.append(chunk, static_cast<size_t>(got));
    }
}

RequestLine parseRequestLine(const std::string& head) {
    RequestLine line;
    std::string first = head.substr(0, head.find("\r\n"));
    size_t space = first.find(' ');
    if (space == std::string::npos) return line;
    line.method = first.substr(0, space);
    size_t second = first.find(' ', space + 1);
    // Without a second space, as in "POST /no/version", the rest of the line is the target.
    line.target = first.substr(space + 1, second == std::string::npos ? std::string::npos : second - space - 1);
    size_t question = line.target.find('?');
    // When there is no "?", question is npos and substr takes the whole target.
    line.path = line.target.substr(0, question);
    if (question != std::string::npos) line.query = line.target.substr(question + 1);
    return line;
}

std::string lowerAscii(const std::string& text) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lower;
}

std::string headerValue(const std::string& head, const std::string& name) {
    const std::string lower = lowerAscii(head);
    // The leading CR LF ties the name to the start of a line, which rules out the request line and
    // names inside a value. The colon keeps "host" from matching "hostname:".
    const std::string wanted = "\r\n" + lowerAscii(name) + ":";
    const size_t at = lower.find(wanted);
    if (at == std::string::npos) return "";
    size_t from = at + wanted.size();
    size_t end = head.find("\r\n", from);
    if (end == std::string::npos) end = head.size();
    while (from < end && (head[from] == ' ' || head[from] == '\t')) ++from;
    while (end > from && (head[end - 1] == ' ' || head[end - 1] == '\t' || head[end - 1] == '\r')) --end;
    return head.substr(from, end - from);
}

int64_t declaredContentLength(const std::string& head) {
    static const std::string kName = "content-length:";
    const std::string lower = lowerAscii(head);
    size_t at = lower.find(kName);
    if (at == std::string::npos) return 0;
    size_t i = at + kName.size();
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t')) ++i;
    if (i < head.size() && head[i] == '-') return -1;
    int64_t value = 0;
    for (; i < head.size() && head[i] >= '0' && head[i] <= '9'; ++i) {
        int digit = head[i] - '0';
        // Tested before multiplying, since signed overflow is undefined. With value
        // 922337203685477580 a digit 7 still fits and gives INT64_MAX exactly, while a digit 8
        // lowers the bound to 922337203685477579 and returns early.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::numeric_limits<int64_t>::max();
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::string> readRequestBody(ByteSource& source, std::string rest, int64_t length,
                                           const HttpLimits& limits, int64_t deadlineMs) {
    // The sign is tested first because -1 cast to uint64_t would be the largest value. Past this
    // line the length is at most maxBodyBytes, so it fits a size_t.
    if (length < 0 || static_cast<uint64_t>(length) > limits.maxBodyBytes) return std::nullopt;
    const size_t wanted = static_cast<size_t>(length);
    char chunk[kChunk];
    // A declared length of 0, or a body that came along with the head, needs no receive, so such a
    // request does not wait for the peer.
    while (rest.size() < wanted) {
        int wait = nextWaitMs(source, limits, deadlineMs);
        if (wait <= 0) return std::nullopt;
        long got = source.receive(chunk, sizeof chunk, wait);
        if (got <= 0) {
            // Silence that ran into the deadline is a slow request, not a short body.
            if (source.nowMs() >= deadlineMs) return std::nullopt;
            break;
        }
        rest.append(chunk, static_cast<size_t>(got));
    }
    if (rest.size() > wanted) rest.resize(wanted);
    return rest;
}

std::optional<std::string> receivedHead(const std::string& received) {
    const size_t end = received.find(kBlankLine);
    if (end == std::string::npos) return std::nullopt;
    return received.substr(0, end);
}

bool holdsWholeRequest(const std::string& received, const HttpLimits& limits) {
    const size_t end = received.find(kBlankLine);
    // This limit and the body limits below must match those of readRequestHead and
    // readRequestBody, or a caller could go on waiting for a request that the reader would refuse.
    if (end == std::string::npos) return received.size() > limits.maxHeadBytes;
    const int64_t length = declaredContentLength(received.substr(0, end));
    if (length < 0 || static_cast<uint64_t>(length) > limits.maxBodyBytes) return true;
    // The blank line was found, so end + 4 is at most the size and the subtraction cannot wrap.
    // With 100 bytes and the blank line at 50, 46 body bytes are there.
    return received.size() - (end + kBlankLine.size()) >= static_cast<size_t>(length);
}

std::optional<HttpRequest> readHttpRequest(ByteSource& source, const HttpLimits& limits) {
    // Head and body share this one deadline: with the default 10 seconds, a head that takes 7
    // leaves 3 for the body.
    const int64_t deadline = source.nowMs() + limits.requestTimeoutMs;
    std::optional<RequestHead> head = readRequestHead(source, limits, deadline);
    if (!head) return std::nullopt;
    std::optional<std::string> body =
        readRequestBody(source, std::move(head->rest), declaredContentLength(head->head), limits, deadline);
    if (!body) return std::nullopt;
    HttpRequest request;
    // The line must be parsed before the next statement moves the head's text away.
    request.line = parseRequestLine(head->head);
    request.head = std::move(head->head);
    request.body = std::move(*body);
    return request;
}

std::string queryValue(const std::string& query, const std::string& name) {
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        size_t equals = query.find('=', start);
        // The "=" must lie inside this item: in "flag&k=1" the first one is at 6, past the item's
        // end at 4, so "flag" is skipped. The name is compared undecoded and at full length, so
        // "deviceIdx" does not match "deviceId".
        if (equals != std::string::npos && equals < end && query.compare(start, equals - start, name) == 0) {
            return percentDecode(query.substr(equals + 1, end - equals - 1), true);
        }
        start = end + 1;
    }
    return "";
}

}  // namespace qn::net
