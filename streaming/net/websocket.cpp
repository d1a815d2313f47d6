/*
 * Writes WebSocket frames into byte vectors and turns received bytes back into messages and
 * control frames, without touching a socket. Both frame makers go through appendWebSocketFrame. On
 * the reading side feed() only stores bytes; next() judges a frame's head, checks the limits,
 * waits for the whole frame, unmasks it in place and hands it to takeFrame(), which delivers it or
 * adds it to the message under way. An owner feeds what arrived and then calls next() until it
 * answers NeedMore, using each payload before the following call. Once a limit or protocol failure
 * is noted, it is never cleared.
 */
#include "streaming/net/websocket.h"

#include "foundation/encoding.h"
#include "foundation/text.h"
#include "platform/crypto.h"

namespace qn::net {

// The key is hashed as the text it arrived as, without decoding its Base64. An empty result means
// that no digest could be made.
std::string webSocketAcceptKey(const std::string& clientKey) {
    const auto sha1 = platform::digest("SHA1", clientKey + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    return sha1 ? base64Encode(*sha1) : std::string();
}

std::string newWebSocketKey() {
    unsigned char bytes[16];
    if (!platform::randomBytes(bytes, sizeof bytes)) return {};
    // The length goes along with the bytes because a random byte may be 0, which would otherwise
    // end the string early. 16 bytes become 24 characters.
    return base64Encode(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// The payload must not lie inside out, whose memory can move while the frame is appended.
void appendWebSocketFrame(std::vector<uint8_t>& out, uint8_t opcode, const void* payload, size_t size,
                          const uint8_t* maskKey) {
    const uint8_t maskBit = maskKey ? 0x80 : 0x00;
    // 0x80 marks the frame as final. Keeping four bits of the opcode leaves the three reserved
    // bits clear, which readFrameHead insists on.
    out.push_back(static_cast<uint8_t>(0x80 | (opcode & 0x0F)));
    // The second byte holds lengths up to 125 itself; 126 and 127 there announce a two-byte or
    // eight-byte length, high byte first. So 125 is written as 7D, 126 as 7E 00 7E, and 65536 as
    // 7F followed by eight bytes.
    if (size < 126) {
        out.push_back(static_cast<uint8_t>(maskBit | size));
    } else if (size <= 0xFFFF) {
        out.push_back(static_cast<uint8_t>(maskBit | 126));
        out.push_back(static_cast<uint8_t>(size >> 8));
        out.push_back(static_cast<uint8_t>(size));
    } else {
        out.push_back(static_cast<uint8_t>(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(uint64_t(size) >> shift));
    }
    const auto* bytes = static_cast<const uint8_t*>(payload);
    if (!maskKey) {
        out.insert(out.end(), bytes, bytes + size);
        return;
    }
    out.insert(out.end(), maskKey, maskKey + 4);
    // Taken after the key went in, and kept as an offset because resize() may move the buffer.
    const size_t at = out.size();
    out.resize(at + size);
    for (size_t i = 0; i < size; ++i) out[at + i] = static_cast<uint8_t>(bytes[i] ^ maskKey[i & 3]);
}

std::vector<uint8_t> makeWebSocketFrame(uint8_t opcode, const void* payload, size_t size) {
    std::vector<uint8_t> frame;
    // 10 is the longest unmasked head: two bytes and an eight-byte length. The masked maker
    // reserves 14, for the key's four bytes as well.
    frame.reserve(size + 10);
    appendWebSocketFrame(frame, opcode, payload, size, nullptr);
    return frame;
}

std::vector<uint8_t> makeMaskedWebSocketFrame(uint8_t opcode, const void* payload, size_t size) {
    uint8_t key[4];
    if (!platform::randomBytes(key, sizeof key)) return {};
    std::vector<uint8_t> frame;
    frame.reserve(size + 14);
    appendWebSocketFrame(frame, opcode, payload, size, key);
    return frame;
}

std::vector<uint8_t> webSocketClosePayload(uint16_t code) {
    return {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
}

std::vector<uint8_t> webSocketCloseAnswer(const std::vector<uint8_t>& received) {
    if (received.empty()) return {};
    if (received.size() < 2) return webSocketClosePayload(kWsCloseProtocolError);
    // High byte first: 03 E8 is 3 * 256 + 232 = 1000.
    const uint16_t code = static_cast<uint16_t>(received[0] << 8 | received[1]);
    const bool defined = (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014);
    const bool application = code >= 3000 && code <= 4999;
    const std::string_view reason(reinterpret_cast<const char*>(received.data()) + 2, received.size() - 2);
    if ((!defined && !application) || !isValidUtf8(reason)) return webSocketClosePayload(kWsCloseProtocolError);
    // Only the code goes back; the peer's reason is checked but not repeated.
    return webSocketClosePayload(code);
}

WebSocketReader::WebSocketReader(WebSocketLimits limits, WebSocketPeer peer) : limits_(limits), peer_(peer) {}

void WebSocketReader::feed(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    input_.insert(input_.end(), bytes, bytes + size);
}

// Drops bytes already read. next() calls it only on its way out with NeedMore, when no pointer
// into input_ is still in use. The front is erased only once it exceeds 64 KiB and half the
// buffer, so an erase moves fewer bytes than it frees: with 100,000 of 150,000 bytes read it moves
// 50,000, while with 100,000 of 300,000 it waits.
void WebSocketReader::compact() {
    if (start_ == input_.size()) {
        input_.clear();
        start_ = 0;
    } else if (start_ > (64u << 10) && start_ > input_.size() / 2) {
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
}

namespace {

// What the first bytes of a frame say.
struct FrameHead {
    bool final = false;
    uint8_t opcode = 0;
    bool masked = false;
    uint64_t length = 0;  // of the payload
    size_t size = 0;  // of the head, the mask key included
};
// NeedMore means that the extended length has not fully arrived. A missing mask key or payload
// still counts as Complete here; next() waits for those.
enum class HeadReading { Complete, NeedMore, ProtocolError };

// The head of the frame the bytes begin with (at least two of them), as a peer of that kind may
// send it: a data frame must continue the message under way exactly when one is. A control frame's
// length and finality are judged from the head alone, so a peer cannot make the reader wait for
// a payload that was never allowed.
HeadReading readFrameHead(const uint8_t* p, size_t available, WebSocketPeer peer, bool inMessage, FrameHead& head) {
    head.final = (p[0] & 0x80) != 0;
    const bool reservedBits = (p[0] & 0x70) != 0;
    head.opcode = p[0] & 0x0F;
    head.masked = (p[1] & 0x80) != 0;
    const bool defined = head.opcode <= kWsBinary || (head.opcode >= kWsClose && head.opcode <= kWsPong);
    // kEither matches neither side of this test, so such a reader takes masked and unmasked frames
    // alike.
    const bool maskingWrong =
        (peer == WebSocketPeer::kClient && !head.masked) || (peer == WebSocketPeer::kServer && head.masked);
    // Inside a message only opcode 0 may follow, outside one only text or binary. Control opcodes,
    // from 8 up, are exempt.
    const bool outOfTurn = head.opcode < kWsClose && (head.opcode == kWsContinuation) != inMessage;
    // Decided from the first two bytes, so a bad frame is refused before its extended length
    // arrives.
    if (reservedBits || !defined || maskingWrong || outOfTurn) return HeadReading::ProtocolError;
    head.length = p[1] & 0x7F;
    head.size = 2;
    if (head.length == 126) {
        if (available < 4) return HeadReading::NeedMore;
        head.length = static_cast<uint64_t>(p[2]) << 8 | p[3];
        head.size = 4;
    } else if (head.length == 127) {
        if (available < 10) return HeadReading::NeedMore;
        head.length = 0;
        for (int i = 0; i < 8; ++i) head.length = head.length << 8 | p[2 + i];
        head.size = 10;
    }
    if (head.opcode >= 8 && (head.length > kWsMaxControlPayload || !head.final)) return HeadReading::ProtocolError;
    // Added without checking that the key has arrived: next() compares head.size plus the length
    // with what is available before it reads the key.
    if (head.masked) head.size += 4;
    return HeadReading::Complete;
}

}  // namespace

// Loops because a frame need not give an event: a piece of an unfinished message leads on to the
// next frame, and a failure only sets its flag, which the top of the loop then reports, now and on
// later calls.
WebSocketReader::Event WebSocketReader::next() {
    for (;;) {
        if (tooLarge_) return Event::TooLarge;
        if (protocolError_) return Event::ProtocolError;
        const size_t available = input_.size() - start_;
        uint8_t* p = input_.data() + start_;
        if (available < 2) {
            compact();
            return Event::NeedMore;
        }
        FrameHead head;
        const HeadReading reading = readFrameHead(p, available, peer_, inMessage_, head);
        // start_ has not moved, so the same head is read again from its first byte once more bytes
        // are fed.
        if (reading == HeadReading::NeedMore) return Event::NeedMore;
        if (reading == HeadReading::ProtocolError) {
            protocolError_ = true;
            continue;
        }
        // Must come before the sum below: a claimed length of 2^64 - 1 plus a 14-byte head would
        // wrap to 13 and pass for a frame that is already there. A maxFrame far below 2^64 rules
        // that out.
        if (head.length > limits_.maxFrame) {
            tooLarge_ = true;
            continue;
        }
        if (available < head.size + head.length) {
            compact();
            return Event::NeedMore;
        }
        uint8_t* payload = p + head.size;
        if (head.masked) {
            // The key is the last four bytes of the head. Unmasking changes input_ itself, so it
            // may happen only once per frame; that holds because the frame is complete here and
            // start_ moves past it right after.
            const uint8_t* key = payload - 4;
            for (uint64_t i = 0; i < head.length; ++i) payload[i] ^= key[i & 3];
        }
        start_ += head.size + static_cast<size_t>(head.length);
        if (const std::optional<Event> event = takeFrame(head.opcode, head.final, payload, head.length)) return *event;
    }
}

std::optional<WebSocketReader::Event> WebSocketReader::takeFrame(uint8_t opcode, bool final, const uint8_t* payload,
                                                                 uint64_t length) {
    // Returns without touching assembling_ or inMessage_, so a ping between two pieces leaves the
    // message as it was. Its payload does replace the one delivered before.
    if (opcode >= kWsClose) {  // control frames may stand between the pieces of a message
        const Event event = opcode == kWsClose ? Event::Close : opcode == kWsPing ? Event::Ping : Event::Pong;
        delivered_.assign(payload, payload + length);
        opcode_ = opcode;
        return event;
    }
    if (opcode == kWsContinuation) {
        // Counts the pieces together. With the default limits two pieces of 8 MiB reach exactly 16
        // MiB and pass; one byte more ends the reading.
        if (assembling_.size() + length > limits_.maxMessage) {
            tooLarge_ = true;
            return std::nullopt;
        }
        assembling_.insert(assembling_.end(), payload, payload + length);
        if (!final) return std::nullopt;
        inMessage_ = false;
        delivered_.swap(assembling_);  // keeps both buffers' memory for the next messages
        assembling_.clear();
        // The closing piece carries opcode 0, so the kind of message comes from its first frame.
        opcode_ = assemblingOpcode_;
        return Event::Message;
    }
    // A new data frame, with no message unfinished before it.
    if (length > limits_.maxMessage) {
        tooLarge_ = true;
        return std::nullopt;
    }
    if (final) {
        delivered_.assign(payload, payload + length);
        opcode_ = opcode;
        return Event::Message;
    }
    // From here readFrameHead accepts only continuations and control frames, until a final piece
    // clears the flag.
    inMessage_ = true;
    assemblingOpcode_ = opcode;
    assembling_.assign(payload, payload + length);
    return std::nullopt;
}

}  // namespace qn::net
