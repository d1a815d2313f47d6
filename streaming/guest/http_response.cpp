/*
 * Takes an HTTP response apart as its bytes arrive in pieces of any size. feed() appends to
 * pending_; readHead() waits there for the blank line, parses the head with parseResponseHead()
 * and picks the framing, then readBody() and readChunks() move bytes on to body_. state_ steers
 * all of it: once it leaves kHead and kBody, later feeds change nothing. A body without a length
 * or chunks reaches kDone only through close(), so the owner must call that when the connection
 * ends.
 */
#include "streaming/guest/http_response.h"

#include <algorithm>

#include "foundation/text.h"

namespace qn::guest {
namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Names are compared exactly, so pass lower case, which is how parseResponseHead() stores them. A
// header with an empty value looks the same as a missing one.
std::string ResponseHead::field(const std::string& lowerName) const {
    for (const auto& [name, value] : fields) {
        if (name == lowerName) return value;
    }
    return {};
}

std::optional<ResponseHead> parseResponseHead(std::string_view text) {
    const size_t lineEnd = text.find("\r\n");
    const std::string_view statusLine = text.substr(0, lineEnd);
    // "HTTP/1.1 200 OK": version, blank, three digits, then a blank or the end.
    if (statusLine.size() < 12 || statusLine.substr(0, 7) != "HTTP/1." || !isDigit(statusLine[7]) ||
        statusLine[8] != ' ' || !isDigit(statusLine[9]) || !isDigit(statusLine[10]) || !isDigit(statusLine[11]) ||
        (statusLine.size() > 12 && statusLine[12] != ' '))
        return std::nullopt;
    ResponseHead head;
    head.status = (statusLine[9] - '0') * 100 + (statusLine[10] - '0') * 10 + (statusLine[11] - '0');
    size_t at = lineEnd == std::string_view::npos ? text.size() : lineEnd + 2;
    // The last line may lack a line end, as readHead() cuts the text before the blank line; end is
    // then the text's size and at steps past it, ending the loop.
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 2;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        head.fields.emplace_back(toLower(std::string(trim(line.substr(0, colon)))), std::string(trim(line.substr(colon + 1))));
    }
    return head;
}

HttpResponseReader::HttpResponseReader(size_t maxHeadBytes, size_t maxBodyBytes)
    : maxHead_(maxHeadBytes), maxBody_(maxBodyBytes) {}

// Clearing pending_ empties the buffer that views in readChunks() point into, so callers return
// straight away. The body survives a malformed chunk but is dropped once a limit is passed.
HttpResponseReader::State HttpResponseReader::fail(State state) {
    state_ = state;
    pending_.clear();
    if (state == State::kTooLarge) body_.clear();
    return state_;
}

HttpResponseReader::State HttpResponseReader::feed(const char* data, size_t size) {
    if (state_ != State::kHead && state_ != State::kBody) return state_;
    pending_.append(data, size);
    // The piece that completes the head may already hold body bytes, so readBody() runs in the
    // same call. It also lets a Content-Length of 0 finish without another feed.
    if (state_ == State::kHead && readHead() != State::kBody) return state_;
    return readBody();
}

HttpResponseReader::State HttpResponseReader::close() {
    if (state_ == State::kHead) return fail(State::kMalformed);
    // A body cut short keeps what arrived; only a body that runs until the close is whole now.
    if (state_ == State::kBody) state_ = State::kDone;
    return state_;
}

HttpResponseReader::State HttpResponseReader::readHead() {
    for (;;) {
        const size_t end = pending_.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (pending_.size() > maxHead_) return fail(State::kTooLarge);
            return state_;
        }
        // A whole head can arrive in one piece, and then the check above never ran.
        if (end > maxHead_) return fail(State::kTooLarge);
        auto head = parseResponseHead(std::string_view(pending_).substr(0, end));
        if (!head) return fail(State::kMalformed);
        // The parsed head owns copies of its strings, so its text can go. What stays is the start
        // of the body or, after an interim answer, of the next head.
        pending_.erase(0, end + 4);
        // Interim answers (100 Continue and the like) come before the real one.
        if (head->status >= 100 && head->status < 200 && head->status != 101) continue;
        head_ = std::move(*head);
        headRead_ = true;
        state_ = State::kBody;
        break;
    }
    const int status = head_.status;
    // These answers end with the head, so length and encoding headers are not looked at.
    if (status == 101 || status == 204 || status == 304) {
        state_ = State::kDone;
        return state_;
    }
    const std::string encoding = toLower(head_.field("transfer-encoding"));
    const std::string length = head_.field("content-length");
    if (encoding.find("chunked") != std::string::npos) {
        framing_ = Framing::kChunked;
    } else if (!length.empty()) {
        // At most 18 digits keeps the value below 10^18, so std::stoull cannot overflow and throw.
        if (length.size() > 18 || !isAllDigits(length)) return fail(State::kMalformed);
        bodyLength_ = std::stoull(length);
        if (bodyLength_ > maxBody_) return fail(State::kTooLarge);
        framing_ = Framing::kLength;
    } else {
        framing_ = Framing::kUntilClose;
    }
    return state_;
}

HttpResponseReader::State HttpResponseReader::readBody() {
    if (state_ != State::kBody) return state_;
    switch (framing_) {
        case Framing::kLength: {
            // body_ never grows past bodyLength_, so the subtraction cannot wrap. With length 5
            // and "nope!extra" pending, take is 5 and the rest is thrown away.
            const size_t take = std::min(pending_.size(), bodyLength_ - body_.size());
            body_.append(pending_, 0, take);
            pending_.clear();
            if (body_.size() == bodyLength_) state_ = State::kDone;
            return state_;
        }
        case Framing::kUntilClose:
            if (body_.size() + pending_.size() > maxBody_) return fail(State::kTooLarge);
            body_ += pending_;
            pending_.clear();
            return state_;
        case Framing::kChunked:
            return readChunks();
    }
    return state_;
}

HttpResponseReader::State HttpResponseReader::readChunks() {
    // Marks how much of pending_ is used up; the erase after the loop removes that in one go and
    // leaves an incomplete line for the next feed. chunkStep_ and chunkLeft_ carry the position
    // between calls.
    size_t at = 0;
    while (state_ == State::kBody) {
        if (chunkStep_ == ChunkStep::kData) {
            const size_t take = std::min(pending_.size() - at, chunkLeft_);
            body_.append(pending_, at, take);
            at += take;
            chunkLeft_ -= take;
            if (chunkLeft_ > 0) break;
            chunkStep_ = ChunkStep::kDataEnd;
            continue;
        }
        if (chunkStep_ == ChunkStep::kDataEnd) {
            // The line end may be split between feeds, so a single byte is not judged yet.
            if (pending_.size() - at < 2) break;
            if (pending_.compare(at, 2, "\r\n") != 0) return fail(State::kMalformed);
            at += 2;
            chunkStep_ = ChunkStep::kSize;
            continue;
        }
        const size_t end = pending_.find("\r\n", at);
        if (end == std::string::npos) {
            if (pending_.size() - at > 1024) return fail(State::kMalformed);
            break;
        }
        const std::string_view line = std::string_view(pending_).substr(at, end - at);
        at = end + 2;
        if (chunkStep_ == ChunkStep::kTrailer) {
            trailerBytes_ += line.size() + 2;
            if (line.empty()) state_ = State::kDone;
            else if (trailerBytes_ > maxHead_) return fail(State::kMalformed);
            continue;
        }
        // A size in hex, perhaps followed by ";extension".
        size_t size = 0;
        size_t digits = 0;
        for (; digits < line.size() && hexValue(line[digits]) >= 0; ++digits) {
            // Fifteen hex digits are 60 bits, which fit a 64-bit size_t; a sixteenth is refused,
            // even after leading zeros.
            if (digits == 15) return fail(State::kTooLarge);
            size = size * 16 + static_cast<size_t>(hexValue(line[digits]));
        }
        const std::string_view rest = trim(line.substr(digits));
        // "A;x=1" gives size 10 and rest ";x=1"; "zz" has no digit and is refused.
        if (digits == 0 || (!rest.empty() && rest.front() != ';')) return fail(State::kMalformed);
        if (size == 0) {
            chunkStep_ = ChunkStep::kTrailer;
            continue;
        }
        // Checked before the chunk's data is stored: with 80 bytes held and a limit of 100, a
        // chunk of hex 50 would make 160 and fails here.
        if (body_.size() + size > maxBody_) return fail(State::kTooLarge);
        chunkLeft_ = size;
        chunkStep_ = ChunkStep::kData;
    }
    pending_.erase(0, at);
    return state_;
}

}  // namespace qn::guest
