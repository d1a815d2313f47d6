#pragma once
// Reading an HTTP/1.1 response from the bytes of a connection: the head, then a body sized by
// Content-Length, sent in chunks, or running until the connection closes. Pure code over bytes,
// with limits on the head and the body so a misbehaving server cannot make the guest hold more.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qn::guest {

struct ResponseHead {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> fields;  // names lower-cased, values trimmed
    // The first field of that lower-case name; empty when there is none.
    std::string field(const std::string& lowerName) const;
};

// The head's text up to the blank line (which is not part of it). Nothing unless the first line
// is "HTTP/1.<digit> " followed by a three-digit status.
std::optional<ResponseHead> parseResponseHead(std::string_view text);

class HttpResponseReader {
public:
    enum class State {
        kHead,       // the head is not complete yet
        kBody,       // the head was read; more body may follow
        kDone,       // the whole response was read
        kMalformed,  // unreadable head, or a broken chunk after the head (the body read so far stays)
        kTooLarge,   // the head or the body passed its limit
    };

    HttpResponseReader(size_t maxHeadBytes, size_t maxBodyBytes);

    State feed(const char* data, size_t size);
    // The connection ended: a body that runs until the close is complete now; a head that never
    // ended is malformed.
    State close();

    State state() const { return state_; }
    bool headRead() const { return headRead_; }
    const ResponseHead& head() const { return head_; }
    std::string& body() { return body_; }

private:
    enum class Framing { kLength, kChunked, kUntilClose };
    enum class ChunkStep { kSize, kData, kDataEnd, kTrailer };

    State readHead();
    State readBody();
    State readChunks();
    State fail(State state);

    size_t maxHead_;
    size_t maxBody_;
    State state_ = State::kHead;
    bool headRead_ = false;
    ResponseHead head_;
    std::string pending_;  // bytes not yet taken apart
    std::string body_;
    Framing framing_ = Framing::kUntilClose;
    size_t bodyLength_ = 0;
    ChunkStep chunkStep_ = ChunkStep::kSize;
    size_t chunkLeft_ = 0;
    size_t trailerBytes_ = 0;
};

}  // namespace qn::guest
