/*
 * Runs the request reader against a scripted peer that has its own clock, so timeouts and
 * deadlines are tested without real waiting. ScriptedPeer turns a list of pieces into a
 * ByteSource; the reader's calls use up the pieces, move the clock and record the waits that were
 * asked for. The other tests feed fixed strings to the line, length, header and query parsers, and
 * the last one checks the text of a JSON response.
 */
#include "streaming/net/http_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <limits>

#include "streaming/net/http_response.h"

namespace qn::net {
namespace {

// A peer that sends pieces in order. A piece "<silence>" lets the receive time out (the clock
// moves by the wait the reader allowed); a piece starting "@" arrives 2.9 s after it is asked for;
// the end of the script closes the connection.
struct ScriptedPeer {
    explicit ScriptedPeer(std::deque<std::string> script) : pieces(std::move(script)) {}

    std::deque<std::string> pieces;
    int64_t clock = 1000;
    // The timeout of each receive in call order, kept so a test can check that the reader never
    // asked for too long a wait.
    std::vector<int> waits;

    ByteSource source() {
        ByteSource s;
        // Both functions capture this, so the peer must stay alive and in place while its source
        // is used.
        s.receive = [this](char* buffer, size_t capacity, int timeoutMs) -> long {
            waits.push_back(timeoutMs);
            // Zero means closed to the reader. An empty piece would also return 0, so scripts
            // should hold only non-empty ones.
            if (pieces.empty()) return 0;
            std::string piece = pieces.front();
            if (piece == "<silence>") {
                pieces.pop_front();
                clock += timeoutMs;
                return -1;
            }
            if (piece[0] == '@') {
                // The wait is too short for this piece: only the allowed time passes, and the
                // piece stays at the front with its "@" for a later receive.
                if (timeoutMs < 2900) {
                    clock += timeoutMs;
                    return -1;
                }
                clock += 2900;
                piece = piece.substr(1);
                // The bare text is stored back without its "@", so a remainder left by a small
                // buffer is not delayed again.
                pieces.front() = piece;
            }
            // A piece longer than the buffer is handed out over several receives, as a socket
            // would do it.
            size_t n = std::min(capacity, piece.size());
            std::memcpy(buffer, piece.data(), n);
            if (n == piece.size()) pieces.pop_front();
            else pieces.front() = piece.substr(n);
            return static_cast<long>(n);
        };
        s.nowMs = [this] { return clock; };
        return s;
    }
};

TEST(HttpRequest, ReadsHeadAndBodyAcrossPiecesAndCutsExtraBytes) {
    // The blank line is spread over three pieces, so it is found only if the search steps back
    // over bytes already seen. The last piece leaves nine bytes after the head, and the body
    // reader cuts them to the declared four without another receive.
    ScriptedPeer peer({"POST /quarn/v1/pair/request?x=1 HTTP/1.1\r\nContent-Length: 4\r", "\n\r", "\nabcdEXTRA"});
    ByteSource source = peer.source();
    std::optional<HttpRequest> request = readHttpRequest(source, HttpLimits{});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->line.method, "POST");
    EXPECT_EQ(request->line.path, "/quarn/v1/pair/request");
    EXPECT_EQ(request->line.query, "x=1");
    EXPECT_EQ(request->body, "abcd");
}

TEST(HttpRequest, ReadFailuresCloseAndShortBodiesAreKept) {
    struct Case {
        const char* name;
        std::deque<std::string> pieces;
        HttpLimits limits;
        std::optional<std::string> body;  // nothing: the connection is closed unanswered
    };
    HttpLimits smallHead;
    smallHead.maxHeadBytes = 16;
    const std::string head = "POST /p HTTP/1.1\r\nContent-Length: 10\r\n\r\n";
    // In the trickling case the clock starts at 1000 and the deadline is 11000. The pieces "b",
    // "c" and "d" arrive at 3900, 6800 and 9700; the next wait is only 1300 ms, too short for "e",
    // so the clock reaches 11000 and the request is refused. A single silence ends at 4000, well
    // before the deadline, so there the short body is kept. The case with 65536 shows that the
    // limit itself is allowed, since its two bytes come back.
    const std::vector<Case> cases = {
        {"closed before the blank line", {"GET / HTTP/1.1\r\n"}, {}, std::nullopt},
        {"silent before the blank line", {"GET / HTTP/1.1\r\n", "<silence>"}, {}, std::nullopt},
        {"head too long", {"GET /aaaaaaaaaaaaaaaaaaaaaaaa"}, smallHead, std::nullopt},
        {"body cut by silence", {head + "abc", "<silence>"}, {}, std::string("abc")},
        {"body cut by close", {head + "abcd"}, {}, std::string("abcd")},
        {"a body trickling past the deadline",
         {head + "a", "@b", "@c", "@d", "@e"},
         {},
         std::nullopt},
        {"negative length", {"POST /p HTTP/1.1\r\nContent-Length: -1\r\n\r\n"}, {}, std::nullopt},
        {"length over the body limit", {"POST /p HTTP/1.1\r\ncontent-length: 65537\r\n\r\n"}, {}, std::nullopt},
        {"length at the body limit, cut short", {"POST /p HTTP/1.1\r\ncontent-length: 65536\r\n\r\nxy"}, {}, std::string("xy")},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer(c.pieces);
        ByteSource source = peer.source();
        std::optional<HttpRequest> request = readHttpRequest(source, c.limits);
        // This stops the test on a mismatch, so the body compared below is known to exist on both
        // sides.
        ASSERT_EQ(request.has_value(), c.body.has_value()) << c.name;
        if (request) {
            EXPECT_EQ(request->body, *c.body) << c.name;
        }
        // No case changes receiveTimeoutMs, so its default of 3000 bounds each wait.
        for (int wait : peer.waits) EXPECT_LE(wait, 3000) << c.name;
    }
}

TEST(HttpRequest, RequestLineAndContentLength) {
    struct LineCase {
        const char* head;
        const char* method;
        const char* path;
        const char* query;
    };
    // The method keeps its case, a missing version is accepted, and only the first "?" splits the
    // target, so "/a?b?c" has the query "b?c".
    for (const LineCase& c : std::vector<LineCase>{
             {"GET /quarn/v1/pair/status?deviceId=a HTTP/1.1\r\nHost: x", "GET", "/quarn/v1/pair/status", "deviceId=a"},
             {"get /quarn/v1/status HTTP/1.1", "get", "/quarn/v1/status", ""},
             {"POST /no/version", "POST", "/no/version", ""},
             {"NOSPACE", "", "", ""},
             {"GET /a?b?c HTTP/1.1", "GET", "/a", "b?c"},
         }) {
        RequestLine line = parseRequestLine(c.head);
        EXPECT_EQ(line.method, c.method) << c.head;
        EXPECT_EQ(line.path, c.path) << c.head;
        EXPECT_EQ(line.query, c.query) << c.head;
    }
    struct LengthCase {
        const char* head;
        int64_t length;
    };
    // Digits are read up to the first other byte, so "7x" is 7 and "abc" is 0. The last number has
    // 23 digits, more than an int64_t can hold, and is clamped.
    for (const LengthCase& c : std::vector<LengthCase>{
             {"POST / HTTP/1.1", 0},
             {"POST / HTTP/1.1\r\nContent-Length:   12", 12},
             {"POST / HTTP/1.1\r\nCONTENT-LENGTH: 7x", 7},
             {"POST / HTTP/1.1\r\nContent-Length: abc", 0},
             {"POST / HTTP/1.1\r\nContent-Length: -5", -1},
             {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999", std::numeric_limits<int64_t>::max()},
         }) {
        EXPECT_EQ(declaredContentLength(c.head), c.length) << c.head;
    }
}

TEST(HttpRequest, HeaderValues) {
    // The X-Note line carries another header's name inside its value, the key has a tab before it
    // and a stray CR after it, and "Empty:" ends the head without a CR LF, so its value has to
    // stop at the end of the string.
    const std::string head =
        "GET /x?a: b HTTP/1.1\r\nHost: relay\r\nCF-Connecting-IP:  203.0.113.7 \r\nX-Note: cf-connecting-ip: 1\r\n"
        "Sec-WebSocket-Key:\tdGhl==\r\r\nEmpty:";
    struct Case {
        const char* name;
        const char* value;
    };
    for (const Case& c : std::vector<Case>{{"cf-connecting-ip", "203.0.113.7"},
                                          {"Sec-WebSocket-Key", "dGhl=="},
                                          {"host", "relay"},
                                          {"empty", ""},
                                          {"a", ""},  // only header lines count, not the request line
                                          {"missing", ""}}) {
        EXPECT_EQ(headerValue(head, c.name), c.value) << c.name;
    }
    EXPECT_EQ(lowerAscii("AbC\xC3\x89"), "abc\xC3\x89");  // bytes other than A to Z stay, so positions match
}

TEST(HttpRequest, QueryValues) {
    struct Case {
        const char* query;
        const char* name;
        const char* value;
    };
    // An incomplete escape stays as sent: in "%4G%41" only the second part is decoded, giving
    // "%4GA". Of two items named k the first wins, and "%6B" does not match k because names are
    // compared undecoded.
    for (const Case& c : std::vector<Case>{
             {"deviceId=a%20b&x=1", "deviceId", "a b"},
             {"deviceId=a%20b&x=1", "missing", ""},
             {"k=%4", "k", "%4"},
             {"k=%4G%41", "k", "%4GA"},
             {"k=a+b", "k", "a b"},
             {"deviceIdx=1&deviceId=2", "deviceId", "2"},
             {"flag&k=1&k=2", "k", "1"},
             {"%6B=1", "k", ""},
             {"", "k", ""},
         }) {
        EXPECT_EQ(queryValue(c.query, c.name), c.value) << c.query;
    }
}

TEST(HttpResponse, StatusLineReasonsAndExactlyThreeHeaders) {
    // The whole text is compared, so an added, missing or reordered header fails. The declared 12
    // is the byte count of the body {"ok":false}.
    EXPECT_EQ(jsonHttpResponse(409, "{\"ok\":false}"),
              "HTTP/1.1 409 Conflict\r\nContent-Type: application/json\r\nContent-Length: 12\r\n"
              "Connection: close\r\n\r\n{\"ok\":false}");
    for (auto [status, reason] : std::vector<std::pair<int, std::string>>{
             {200, "OK"}, {400, "Bad Request"}, {403, "Forbidden"}, {404, "Not Found"}, {429, "Too Many Requests"},
             {500, "Conflict"}, {101, "OK"}}) {
        EXPECT_EQ(httpReason(status), reason) << status;
    }
}

}  // namespace
}  // namespace qn::net
