#pragma once
// RFC 6455 WebSocket framing for both ends of the relay's connections. The relay (server side)
// writes unmasked frames and reads client frames, which must be masked; the guest (client side)
// masks each frame with a fresh random key and reads the relay's frames. Only the framing lives
// here: each side does its own HTTP upgrade exchange and owns its socket.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qn::net {

enum WebSocketOpcode : uint8_t {
    kWsContinuation = 0,
    kWsText = 1,
    kWsBinary = 2,
    kWsClose = 8,
    kWsPing = 9,
    kWsPong = 10,
};

// The close code for a peer that broke the framing rules.
inline constexpr uint16_t kWsCloseProtocolError = 1002;
// Control frames (close, ping, pong) carry at most this many payload bytes and are never split.
inline constexpr size_t kWsMaxControlPayload = 125;

// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key: Base64 of the SHA-1 of the key followed by
// the protocol's fixed GUID.
std::string webSocketAcceptKey(const std::string& clientKey);
// A fresh Sec-WebSocket-Key (16 random bytes in Base64); empty when no random bytes are available.
std::string newWebSocketKey();

// Appends one final frame; maskKey null writes it unmasked (server to client), else masked with
// those four bytes (client to server).
void appendWebSocketFrame(std::vector<uint8_t>& out, uint8_t opcode, const void* payload, size_t size,
                          const uint8_t* maskKey);
// One final unmasked frame, as a server sends it.
std::vector<uint8_t> makeWebSocketFrame(uint8_t opcode, const void* payload, size_t size);
// One final frame masked with a fresh random key, as a client sends it; empty when no random bytes
// are available (an unmasked client frame would break the protocol, so nothing is sent then).
std::vector<uint8_t> makeMaskedWebSocketFrame(uint8_t opcode, const void* payload, size_t size);
// The payload of a close frame: the status code, big-endian.
std::vector<uint8_t> webSocketClosePayload(uint16_t code);
// The payload of the close frame that answers a peer's (RFC 6455 5.5.1): its status code echoed,
// or nothing when it gave none; 1002 when its payload breaks the rules: a single byte, a code no
// endpoint may send (below 1000, 1004 to 1006, 1015 to 2999, from 5000), or a reason that is not
// UTF-8 (RFC 6455 7.4).
std::vector<uint8_t> webSocketCloseAnswer(const std::vector<uint8_t>& received);

struct WebSocketLimits {
    uint64_t maxFrame = 8ull << 20;     // payload bytes of one frame
    uint64_t maxMessage = 16ull << 20;  // payload bytes of a message put together from continuations
};

// Whose frames a reader takes: a client's are masked, a server's are not (RFC 6455 5.1).
enum class WebSocketPeer {
    kClient,  // the relay reading its guests: an unmasked frame breaks the protocol
    kServer,  // a guest reading the relay: a masked frame breaks the protocol
    kEither,  // tools and tests that read both kinds
};

// Takes the bytes of a connection as they arrive and gives back whole messages (continuation frames
// joined) and control frames. A frame or message over the limits ends the reading for good: next()
// keeps answering TooLarge, and the connection must be closed. Frames are checked against the
// limit from their header, before their payload arrives. A frame that breaks the protocol ends it
// the same way (ProtocolError), and the reader's owner closes the connection with code 1002: a
// control frame longer than 125 bytes or split into pieces, a reserved bit set (no extension is
// ever agreed), an opcode the protocol does not define, the wrong masking for the peer, a new text
// or binary frame while a message is unfinished, or a continuation with no message to continue
// (RFC 6455 5.1, 5.2, 5.4, 5.5).
class WebSocketReader {
public:
    enum class Event { NeedMore, Message, Ping, Pong, Close, TooLarge, ProtocolError };

    explicit WebSocketReader(WebSocketLimits limits = {}, WebSocketPeer peer = WebSocketPeer::kEither);

    void feed(const void* data, size_t size);
    // The next complete event in what was fed so far.
    Event next();

    // For Message: the opcode of its first frame. Control frames keep their own opcode.
    uint8_t opcode() const { return opcode_; }
    // The payload of the last Message, Ping, Pong or Close; valid until the next call of next().
    const std::vector<uint8_t>& payload() const { return delivered_; }
    std::vector<uint8_t>& payload() { return delivered_; }

private:
    void compact();
    // Takes one whole frame's payload (unmasked): the event it completes, or none when it only
    // continues a message or was too large.
    std::optional<Event> takeFrame(uint8_t opcode, bool final, const uint8_t* payload, uint64_t length);

    WebSocketLimits limits_;
    WebSocketPeer peer_;
    std::vector<uint8_t> input_;
    size_t start_ = 0;  // first unread byte of input_
    std::vector<uint8_t> assembling_;
    uint8_t assemblingOpcode_ = 0;
    bool inMessage_ = false;
    std::vector<uint8_t> delivered_;
    uint8_t opcode_ = 0;
    bool tooLarge_ = false;
    bool protocolError_ = false;
};

}  // namespace qn::net
