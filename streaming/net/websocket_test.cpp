/*
 * Builds frames as byte vectors in memory, feeds them to a WebSocketReader and compares the events
 * it returns with the expected ones, so no socket or thread is involved. The pattern is feed()
 * first, then next(): NeedMore means the bytes so far yield nothing further, while ProtocolError
 * and TooLarge are final for that reader. Each scenario therefore starts with a reader of its own.
 * The handshake keys and the close payloads are checked directly through the functions that make
 * them.
 */
#include "streaming/net/websocket.h"

#include <gtest/gtest.h>

#include <string>

namespace qn::net {
namespace {

using Event = WebSocketReader::Event;
using Bytes = std::vector<uint8_t>;

// Makes a single frame whose first byte is exactly firstByte. The append call receives only the
// low four bits as the opcode, and the byte is overwritten afterwards, so a test can also set the
// reserved bits: 0xC2 is a final binary frame with RSV1. With a null key the frame is unmasked.
std::vector<uint8_t> frame(uint8_t firstByte, const std::string& payload, const uint8_t* key = nullptr) {
    std::vector<uint8_t> out;
    appendWebSocketFrame(out, firstByte & 0x0F, payload.data(), payload.size(), key);
    out[0] = firstByte;  // lets a test clear the final bit
    return out;
}

TEST(WebSocket, AcceptKeyOfTheStandardsSample) {
    EXPECT_EQ(webSocketAcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    const std::string key = newWebSocketKey();
    // Sixteen bytes in base64 take 24 characters, padding included.
    EXPECT_EQ(key.size(), 24u);
    EXPECT_NE(key, newWebSocketKey());
}

TEST(WebSocket, LengthFormsRoundTripMaskedAndUnmasked) {
    struct Case {
        size_t size;
        size_t serverHeader;  // bytes before the payload of an unmasked frame
    };
    // The sizes sit on both sides of each change of length form: up to 125 the length fits in the
    // second byte, up to 65535 it takes two more bytes (2 + 2 = 4), and beyond that eight more (2
    // + 8 = 10).
    const Case cases[] = {{0, 2}, {125, 2}, {126, 4}, {65535, 4}, {65536, 10}, {200000, 10}};
    for (const Case& c : cases) {
        std::string payload(c.size, '\0');
        // The pattern repeats only after 256 bytes, so a payload shifted by a few bytes or
        // unmasked with the wrong key byte does not compare equal.
        for (size_t i = 0; i < c.size; ++i) payload[i] = static_cast<char>(i * 7);
        const auto server = makeWebSocketFrame(kWsBinary, payload.data(), payload.size());
        ASSERT_EQ(server.size(), c.serverHeader + c.size) << c.size;
        EXPECT_EQ(server[0], 0x82);
        EXPECT_EQ(server[1] & 0x80, 0) << "server frames are not masked";
        const auto client = makeMaskedWebSocketFrame(kWsBinary, payload.data(), payload.size());
        // The mask key adds four bytes between the length and the payload, whichever length form
        // is used.
        ASSERT_EQ(client.size(), c.serverHeader + 4 + c.size) << c.size;
        EXPECT_EQ(client[1] & 0x80, 0x80);

        for (const auto* sent : {&server, &client}) {
            WebSocketReader reader;
            reader.feed(sent->data(), sent->size());
            ASSERT_EQ(reader.next(), Event::Message) << c.size;
            EXPECT_EQ(reader.opcode(), kWsBinary);
            EXPECT_EQ(std::string(reader.payload().begin(), reader.payload().end()), payload);
            // Nothing may be left over: a frame whose length was misjudged would leave bytes
            // behind or swallow too many.
            EXPECT_EQ(reader.next(), Event::NeedMore);
        }
    }
}

TEST(WebSocket, ClientFramesGetAFreshMaskKeyEach) {
    const auto a = makeMaskedWebSocketFrame(kWsText, "hello", 5);
    const auto b = makeMaskedWebSocketFrame(kWsText, "hello", 5);
    // Two header bytes, four of key and five of payload. The assertion also guards the iterators
    // below, which take the key from bytes 2 to 5.
    ASSERT_EQ(a.size(), 11u);
    EXPECT_NE(std::vector<uint8_t>(a.begin() + 2, a.begin() + 6), std::vector<uint8_t>(b.begin() + 2, b.begin() + 6));
}

TEST(WebSocket, ContinuationsJoinAroundControlFramesWhateverTheChunking) {
    const uint8_t key[4] = {1, 2, 3, 4};
    std::vector<uint8_t> stream;
    auto add = [&](const std::vector<uint8_t>& f) { stream.insert(stream.end(), f.begin(), f.end()); };
    add(frame(0x02, "QNTL", key));            // binary, not final
    add(frame(0x89, "ping!"));                // a ping between the pieces
    add(frame(0x00, "-middle-", key));        // continuation
    add(frame(0x80, "end"));                  // final continuation, unmasked
    add(frame(0x8A, ""));                     // pong
    add(frame(0x81, "{\"type\":\"relay_ready\"}"));
    add(frame(0x82, "next"));
    add(frame(0x88, "\x03\xe8"));             // close

    // The whole stream at once puts many frames into one feed; single bytes and threes cut through
    // headers, keys and payloads. The events must be the same each time.
    for (size_t chunk : {stream.size(), size_t{1}, size_t{3}}) {
        WebSocketReader reader;
        std::vector<std::pair<Event, std::string>> events;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            reader.feed(stream.data() + at, std::min(chunk, stream.size() - at));
            // One feed can complete several events, so the reader is drained before more bytes go
            // in.
            for (Event e = reader.next(); e != Event::NeedMore; e = reader.next()) {
                std::string text(reader.payload().begin(), reader.payload().end());
                // The opcode is recorded to show that a joined message keeps that of its first
                // frame: 2 here, although its last piece carries opcode 0.
                if (e == Event::Message) text = std::to_string(reader.opcode()) + ":" + text;
                events.emplace_back(e, text);
            }
        }
        // The ping comes before the message it interrupts, because a message is reported only once
        // its final piece is in.
        const std::vector<std::pair<Event, std::string>> expected = {
            {Event::Ping, "ping!"},
            {Event::Message, "2:QNTL-middle-end"},
            {Event::Pong, ""},
            {Event::Message, "1:{\"type\":\"relay_ready\"}"},
            {Event::Message, "2:next"},
            {Event::Close, "\x03\xe8"},
        };
        EXPECT_EQ(events, expected) << "chunks of " << chunk;
    }
}

// RFC 6455 5.1, 5.2 and 5.4: what breaks the protocol ends the reading for good.
TEST(WebSocket, FramesThatBreakTheProtocolEndTheReading) {
    const uint8_t key[4] = {5, 6, 7, 8};
    struct Case {
        const char* what;
        WebSocketPeer peer;
        std::vector<std::vector<uint8_t>> frames;
        size_t messagesFirst;  // whole messages read before the error
    };
    // Apart from the two masking cases, the peer is kEither, so masking cannot be the cause of the
    // error. In the continuation case the first frame is a complete message, which leaves nothing
    // open for the second to continue; hence one message is counted before the error.
    const Case cases[] = {
        {"an unmasked frame from a client", WebSocketPeer::kClient, {frame(0x82, "data")}, 0},
        {"a masked frame from a server", WebSocketPeer::kServer, {frame(0x82, "data", key)}, 0},
        {"RSV1", WebSocketPeer::kEither, {frame(0xC2, "data")}, 0},
        {"RSV2 on a ping", WebSocketPeer::kEither, {frame(0xA9, "")}, 0},
        {"RSV3", WebSocketPeer::kEither, {frame(0x92, "data")}, 0},
        {"a new binary frame inside a message", WebSocketPeer::kEither, {frame(0x01, "start"), frame(0x82, "new")}, 0},
        {"a continuation of nothing", WebSocketPeer::kEither, {frame(0x82, "whole"), frame(0x80, "tail")}, 1},
        {"an opcode of no meaning", WebSocketPeer::kEither, {frame(0x83, "?")}, 0},
        {"a control opcode of no meaning", WebSocketPeer::kEither, {frame(0x8B, "")}, 0},
    };
    for (const Case& c : cases) {
        WebSocketReader reader(WebSocketLimits{}, c.peer);
        for (const auto& f : c.frames) reader.feed(f.data(), f.size());
        size_t messages = 0;
        Event event = reader.next();
        for (; event == Event::Message; event = reader.next()) ++messages;
        EXPECT_EQ(event, Event::ProtocolError) << c.what;
        EXPECT_EQ(messages, c.messagesFirst) << c.what;
        // For good: what follows is never read.
        const auto after = frame(0x82, "data", c.peer == WebSocketPeer::kClient ? key : nullptr);
        // This frame is masked as the peer requires and would be read by a new reader, so only the
        // earlier error can explain the refusal.
        reader.feed(after.data(), after.size());
        EXPECT_EQ(reader.next(), Event::ProtocolError) << c.what;
    }
    // The right masking for each side reads.
    for (const auto& [peer, bytes] : {std::pair{WebSocketPeer::kClient, frame(0x82, "data", key)},
                                      std::pair{WebSocketPeer::kServer, frame(0x82, "data")}}) {
        WebSocketReader reader(WebSocketLimits{}, peer);
        reader.feed(bytes.data(), bytes.size());
        EXPECT_EQ(reader.next(), Event::Message);
    }
}

TEST(WebSocket, OversizeFramesAndMessagesEndTheReading) {
    // A frame header announcing more than the limit is refused before its payload arrives.
    {
        WebSocketReader reader(WebSocketLimits{8ull << 20, 16ull << 20});
        // The eight length bytes are big-endian: 0x800001 is 8388609, one more than the frame
        // limit of 8388608.
        const uint8_t header[] = {0x82, 127, 0, 0, 0, 0, 0, 0x80, 0, 1};  // 8 MiB + 1
        reader.feed(header, sizeof header);
        EXPECT_EQ(reader.next(), Event::TooLarge);
        EXPECT_EQ(reader.next(), Event::TooLarge);
    }
    {
        WebSocketReader reader(WebSocketLimits{8ull << 20, 16ull << 20});
        // This length is 2^63, which would turn negative in a signed 64-bit number and pass a
        // plain comparison with the limit.
        const uint8_t header[] = {0x82, 127, 0x80, 0, 0, 0, 0, 0, 0, 0};  // a length with the top bit set
        reader.feed(header, sizeof header);
        EXPECT_EQ(reader.next(), Event::TooLarge);
    }
    // Pieces that are each within the frame limit but together pass the message limit.
    WebSocketReader reader(WebSocketLimits{10, 20});
    const auto first = frame(0x02, "0123456789");
    const auto second = frame(0x00, "0123456789");
    const auto third = frame(0x80, "x");
    // The first two pieces reach 20 bytes, which is still allowed; the single byte of the third
    // makes 21.
    for (const auto* f : {&first, &second, &third}) reader.feed(f->data(), f->size());
    EXPECT_EQ(reader.next(), Event::TooLarge);
    // Exactly at the limits is fine.
    WebSocketReader exact(WebSocketLimits{10, 20});
    const auto last = frame(0x80, "0123456789");
    for (const auto* f : {&first, &last}) exact.feed(f->data(), f->size());
    EXPECT_EQ(exact.next(), Event::Message);
    EXPECT_EQ(exact.payload().size(), 20u);
}

TEST(WebSocket, ControlFramesOverTheirLimitOrInPiecesBreakTheProtocol) {
    struct Case {
        uint8_t firstByte;
        size_t size;
        Event expected;
    };
    // The last two cases are short enough but lack the final bit, so they fail for being in pieces
    // and not for their size.
    const Case cases[] = {
        {0x89, 125, Event::Ping},  {0x8A, 125, Event::Pong},           {0x88, 125, Event::Close},
        {0x89, 126, Event::ProtocolError}, {0x89, 200, Event::ProtocolError}, {0x8A, 126, Event::ProtocolError},
        {0x88, 300, Event::ProtocolError}, {0x09, 4, Event::ProtocolError},   {0x08, 2, Event::ProtocolError},
    };
    const uint8_t key[4] = {9, 8, 7, 6};
    for (const Case& c : cases) {
        // The cast gives both list elements the same pointer type, without which the loop's type
        // could not be deduced.
        for (const uint8_t* mask : {static_cast<const uint8_t*>(nullptr), key}) {
            const auto bytes = frame(c.firstByte, std::string(c.size, 'p'), mask);
            WebSocketReader reader;
            // The header alone is enough to tell.
            const size_t header = (c.size < 126 ? 2 : 4) + (mask ? 4 : 0);
            reader.feed(bytes.data(), header);
            // An acceptable frame still waits for its payload here. A refused one never gets its
            // payload, which proves the error came from the header.
            if (c.expected != Event::ProtocolError) {
                EXPECT_EQ(reader.next(), Event::NeedMore);
                reader.feed(bytes.data() + header, bytes.size() - header);
            }
            EXPECT_EQ(reader.next(), c.expected) << int(c.firstByte) << " " << c.size;
            if (c.expected == Event::ProtocolError) {
                // For good: what follows is never read.
                const auto after = frame(0x82, "data");
                reader.feed(after.data(), after.size());
                EXPECT_EQ(reader.next(), Event::ProtocolError);
            }
        }
    }
    EXPECT_EQ(webSocketClosePayload(kWsCloseProtocolError), (std::vector<uint8_t>{0x03, 0xEA}));
}

TEST(WebSocket, ACloseIsAnsweredWithItsCodeOrWithAProtocolError) {
    const Bytes protocolError{0x03, 0xEA};
    struct Case {
        const char* what;
        Bytes received;
        Bytes answer;
    };
    // The code is the first two bytes, big-endian: 0x03E9 is 1001. The answer repeats the code
    // alone, so the reason "bye" is dropped. In the last case the code is valid, but 0xC3 opens a
    // two-byte sequence that 0x28 cannot continue.
    const Case cases[] = {
        {"no code: none back", {}, {}},
        {"a normal close", {0x03, 0xE8}, {0x03, 0xE8}},
        {"going away, with a reason", {0x03, 0xE9, 'b', 'y', 'e'}, {0x03, 0xE9}},
        {"a code of the registry", {0x03, 0xF4}, {0x03, 0xF4}},  // 1012
        {"an application's code", {0x0F, 0xA0}, {0x0F, 0xA0}},  // 4000
        {"one byte", {0x03}, protocolError},
        {"below 1000", {0x03, 0xE7}, protocolError},
        {"1004, reserved", {0x03, 0xEC}, protocolError},
        {"1005, never sent", {0x03, 0xED}, protocolError},
        {"1006, never sent", {0x03, 0xEE}, protocolError},
        {"1015, never sent", {0x03, 0xF7}, protocolError},
        {"2999, unassigned", {0x0B, 0xB7}, protocolError},
        {"5000 and above", {0x13, 0x88}, protocolError},
        {"a reason that is not UTF-8", {0x03, 0xE8, 0xC3, 0x28}, protocolError},
    };
    for (const Case& c : cases) EXPECT_EQ(webSocketCloseAnswer(c.received), c.answer) << c.what;
}

}  // namespace
}  // namespace qn::net
