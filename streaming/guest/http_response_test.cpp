/*
 * Checks the reader and the head parser against responses written out as strings. readAll() plays
 * the connection: it cuts a response into pieces, feeds them until the reader settles, and closes
 * it if it has not. The first test runs each table row in three piece sizes, since the result must
 * not depend on where the bytes are split; the second calls parseResponseHead() directly.
 */
#include "streaming/guest/http_response.h"

#include <gtest/gtest.h>

namespace qn::guest {
namespace {

using State = HttpResponseReader::State;

struct Read {
    State state;
    int status;
    std::string body;
};

// Feeds the response in pieces of `chunk` bytes, then tells the reader the connection closed.
Read readAll(const std::string& response, size_t chunk, size_t maxBody = 100) {
    // The over-limit rows are sized against these limits, 256 for the head and 100 for the body:
    // 300 filler bytes in a head, a length of 101, two chunks of 80.
    HttpResponseReader reader(256, maxBody);
    State state = reader.state();
    for (size_t at = 0; at < response.size() && (state == State::kHead || state == State::kBody); at += chunk)
        state = reader.feed(response.data() + at, std::min(chunk, response.size() - at));
    // Closing turns "until close" and the cut body into kDone, and the unfinished head into
    // kMalformed.
    if (state == State::kHead || state == State::kBody) state = reader.close();
    // A status of 0 stands for a head that was never read.
    return {state, reader.headRead() ? reader.head().status : 0, reader.body()};
}

TEST(GuestHttpResponse, BodiesByLengthChunksOrClose) {
    struct Case {
        std::string name;
        std::string response;
        State state;
        int status;
        std::string body;
    };
    // In the chunked row, A is hex for 10 and covers the second piece with its three trailing
    // blanks. In the broken chunk row, XY stands where the line end after two data bytes belongs.
    const Case cases[] = {
        {"length", "HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nnope!extra", State::kDone, 404, "nope!"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n{\"ok\r\nA;x=1\r\n\":true}   \r\n0\r\nX-T: 1\r\n\r\n",
         State::kDone, 200, "{\"ok\":true}   "},
        {"until close", "HTTP/1.0 200 OK\r\n\r\nall of it", State::kDone, 200, "all of it"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", State::kDone, 204, ""},
        {"interim first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\ncontent-length: 2\r\n\r\nok",
         State::kDone, 201, "ok"},
        {"cut body keeps what came", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\npartial", State::kDone, 200, "partial"},
        {"broken chunk keeps what came", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabXY\r\n",
         State::kMalformed, 200, "ab"},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", State::kMalformed, 200, ""},
        {"not http", "SSH-2.0-OpenSSH\r\n\r\n", State::kMalformed, 0, ""},
        {"head never ends", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", State::kMalformed, 0, ""},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", State::kMalformed, 200, ""},
        {"header without colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", State::kMalformed, 0, ""},
        {"length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 101\r\n\r\n", State::kTooLarge, 200, ""},
        {"chunks over the limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n50\r\n" + std::string(80, 'a') +
                                      "\r\n50\r\n", State::kTooLarge, 200, ""},
        {"huge chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n",
         State::kTooLarge, 200, ""},
        {"close-delimited over the limit", "HTTP/1.1 200 OK\r\n\r\n" + std::string(101, 'a'), State::kTooLarge, 200, ""},
        {"head over the limit", "HTTP/1.1 200 OK\r\nX: " + std::string(300, 'a') + "\r\n\r\n", State::kTooLarge, 0, ""},
    };
    for (const Case& c : cases) {
        // Single bytes split every line end in two; the whole response at once puts head and body
        // in one feed.
        for (size_t chunk : {c.response.size(), size_t{1}, size_t{7}}) {
            const Read read = readAll(c.response, chunk);
            EXPECT_EQ(read.state, c.state) << c.name << " in pieces of " << chunk;
            EXPECT_EQ(read.status, c.status) << c.name;
            EXPECT_EQ(read.body, c.body) << c.name << " in pieces of " << chunk;
        }
    }
}

TEST(GuestHttpResponse, HeadFields) {
    // The accept value has two blanks before it and one after to check the trimming, and the last
    // line has neither a value nor a line end.
    const auto head = parseResponseHead("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                        "Sec-WebSocket-Accept:  s3pPLMBiTxaQ9kYGzzhZRbK+xOo= \r\nX-Empty:");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 101);
    EXPECT_EQ(head->field("upgrade"), "websocket");
    EXPECT_EQ(head->field("sec-websocket-accept"), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(head->field("missing"), "");
    // Twelve characters is the shortest status line accepted; in the next one a fourth digit
    // stands where a blank or the end must be.
    EXPECT_TRUE(parseResponseHead("HTTP/1.1 200"));
    EXPECT_FALSE(parseResponseHead("HTTP/1.1 2000 OK"));
    EXPECT_FALSE(parseResponseHead("HTTP/2 200"));
}

}  // namespace
}  // namespace qn::guest
