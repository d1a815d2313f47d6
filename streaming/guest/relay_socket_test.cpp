/*
 * Runs the relay socket against scripted servers on the local machine and checks both what the
 * caller is told and the exact bytes the relay gets. Most scripts answer the upgrade with
 * upgradeAnswer, write hand-made frames with serverFrame and then stay connected, so that a
 * failure comes from the client and not from a closed peer. Client bytes come back through
 * promises and are taken apart by splitShortFrames. One test drives a whole join session through a
 * fake relay, and the last one puts OpenSSL between the two ends.
 */
#include "streaming/guest/relay_socket.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <future>

#include "streaming/guest/guest_app.h"
#include "streaming/guest/test_support/invite_join.h"
#include "streaming/guest/test_support/test_certificates.h"
#include "streaming/guest/test_support/test_servers.h"
#include "streaming/net/pad_report.h"
#include "streaming/net/relay_frame.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"

namespace qn::guest {
namespace {

// Builds the 101 that belongs to the request's own key. The 19 is the length of
// "Sec-WebSocket-Key: ", so the key runs from there to the end of its line; the request must
// contain that header, spelled this way.
std::string upgradeAnswer(const std::string& request) {
    const size_t at = request.find("Sec-WebSocket-Key: ");
    const std::string key = request.substr(at + 19, request.find("\r\n", at) - at - 19);
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           net::webSocketAcceptKey(key) + "\r\n\r\n";
}

std::string text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

void append(std::string& out, const std::vector<uint8_t>& frame) { out.append(frame.begin(), frame.end()); }

// Replaces the whole first byte, so that a test can choose the final bit as well as the opcode:
// 0x81 is a complete text, 0x02 a binary message with more to come, 0x00 a middle piece and 0x80
// the last one. The length bytes stay as makeWebSocketFrame wrote them.
std::vector<uint8_t> serverFrame(uint8_t firstByte, const std::string& payload) {
    auto frame = net::makeWebSocketFrame(firstByte & 0x0F, payload.data(), payload.size());
    frame[0] = firstByte;
    return frame;
}

// A frame as the client sent it (short frames only).
struct SentFrame {
    uint8_t opcode = 0;
    bool masked = false;
    std::string key;
    std::string payload;
};

// Expects whole frames with payloads up to 125 bytes. The length codes 126 and 127, which announce
// a longer length field, would be taken as the length itself.
std::vector<SentFrame> splitShortFrames(const std::string& raw) {
    std::vector<SentFrame> frames;
    size_t at = 0;
    while (at + 2 <= raw.size()) {
        SentFrame f;
        f.opcode = raw[at] & 0x0F;
        f.masked = (raw[at + 1] & 0x80) != 0;
        // The top bit of the second byte is the mask flag, the low seven the length: 0x82 is a
        // masked payload of 2 bytes, 8 bytes on the wire with the header and key.
        const size_t length = raw[at + 1] & 0x7F;
        at += 2;
        if (f.masked) {
            f.key = raw.substr(at, 4);
            at += 4;
        }
        f.payload = raw.substr(at, length);
        // Masking is an XOR with the four key bytes in turn, so the same step undoes it; i & 3
        // takes byte 4 of the payload back to key byte 0.
        for (size_t i = 0; i < f.payload.size() && f.masked; ++i) f.payload[i] ^= f.key[i & 3];
        at += length;
        frames.push_back(f);
    }
    return frames;
}

TEST(GuestRelaySocket, UpgradesAndCarriesWholeMessagesBothWays) {
    // Declared before the server whose script uses them, so they are destroyed after it.
    std::promise<std::string> requestSeen, clientBytes;
    std::promise<void> clientSent;
    auto sent = clientSent.get_future().share();
    test::RawServer relay([&](platform::Socket& s) {
        const std::string request = test::readUntil(s, "\r\n\r\n");
        requestSeen.set_value(request);
        // The 101, relay_ready, a ping and a message in three pieces, all in one write.
        std::string out = upgradeAnswer(request);
        append(out, serverFrame(0x81, "{\"type\":\"relay_ready\"}"));
        append(out, serverFrame(0x89, "p1"));
        const std::string video(300, 'v');
        const auto frame = net::makeRelayFrame(net::kRelayVideo, video.data(), video.size());
        const std::string whole(frame.begin(), frame.end());
        // The relay frame is 9 + 300 = 309 bytes, cut into 5, 100 and 204. The first cut falls
        // inside the 9-byte header, so the relay frame can be read only if the pieces were joined
        // first.
        append(out, serverFrame(0x02, whole.substr(0, 5)));
        append(out, serverFrame(0x00, whole.substr(5, 100)));
        append(out, serverFrame(0x80, whole.substr(105)));
        platform::sendAll(s, out.data(), out.size());
        // Holds the script back until the client has sent everything, so that the oversized frame
        // cannot end the connection before that.
        sent.wait();
        // A pong of 2 bytes, the keyframe request (9 + 19) and the pad report (9 + 33), each masked.
        clientBytes.set_value(test::readAtLeast(s, (6 + 2) + (6 + 28) + (6 + 42)));
        // A frame beyond 8 MiB ends the connection from its header alone.
        const uint8_t huge[] = {0x82, 127, 0, 0, 0, 0, 0, 0x90, 0, 0};
        platform::sendAll(s, huge, sizeof huge);
        // Keeps the relay's end open while the client refuses the frame, so the "connection
        // closed" below comes from the limit and not from a hang-up.
        test::readUntil(s, "never", 2000);
    });

    GuestApp app;
    app.seat = 3;
    auto socket = std::make_shared<RelaySocket>();
    RemoteInvite endpoint{"", "127.0.0.1", relay.port(), false};
    std::string why;
    ASSERT_TRUE(openWebSocket(*socket, endpoint, "/v1/ws?deviceId=d%201&sessionId=S&mode=relay", why)) << why;
    EXPECT_TRUE(socket->isOpen());
    // Waits for the script to hand over the request, which it does before it answers.
    const std::string request = requestSeen.get_future().get();
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /v1/ws?deviceId=d%201&sessionId=S&mode=relay HTTP/1.1");
    for (const std::string& line : {"Host: 127.0.0.1:" + std::to_string(relay.port()), std::string("Upgrade: websocket"),
                                   std::string("Sec-WebSocket-Version: 13"), std::string("User-Agent: QuarnGuest/1")})
        EXPECT_NE(request.find(line + "\r\n"), std::string::npos) << line;

    uint8_t opcode = 0;
    std::vector<uint8_t> message;
    // The relay sent everything in one write, so this message may already have arrived together
    // with the answer's head; it must not be lost there.
    ASSERT_TRUE(socket->receive(opcode, message, why)) << why;
    EXPECT_EQ(opcode, net::kWsText);
    EXPECT_EQ(text(message), "{\"type\":\"relay_ready\"}");
    ASSERT_TRUE(socket->receive(opcode, message, why)) << why;  // the ping is answered on the way
    EXPECT_EQ(opcode, net::kWsBinary);
    const auto frame = net::readRelayFrame(message.data(), message.size());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->kind, net::kRelayVideo);
    EXPECT_EQ(frame->size, 300u);

    // Senders from any thread go through the app's current relay socket.
    app.sendRelayJson("{\"type\":\"keyframe\"}");  // no socket yet: dropped
    {
        MutexLock lock(app.relaySocketLock);
        // The app and the test now share the socket: the app's senders find it under
        // relaySocketLock, while this thread remains the only receiver.
        app.relaySocket = socket;
    }
    app.sendRelayJson("{\"type\":\"keyframe\"}");
    net::PadReport pad;
    pad.buttons = net::kPadA;
    app.sendRelayPad(pad);
    clientSent.set_value();

    // The order is fixed: the pong went out inside the second receive, before this thread sent the
    // keyframe request and the pad report.
    const std::vector<SentFrame> frames = splitShortFrames(clientBytes.get_future().get());
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].opcode, net::kWsPong);
    EXPECT_EQ(frames[0].payload, "p1");
    EXPECT_EQ(frames[1].opcode, net::kWsBinary);
    // The JSON text is 19 bytes long, 0x13, written low byte first in the last four of the nine
    // header bytes. The explicit 9 is needed because the literal contains zeros, which would
    // otherwise end the string early.
    EXPECT_EQ(frames[1].payload, std::string("QNTL\x01\x13\0\0\0", 9) + "{\"type\":\"keyframe\"}");
    EXPECT_EQ(frames[2].opcode, net::kWsBinary);
    const auto report = net::readRelayFrame(reinterpret_cast<const uint8_t*>(frames[2].payload.data()),
                                            frames[2].payload.size());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->kind, net::kRelayPad);
    const auto seated = net::readPadReport(report->payload, report->size);
    ASSERT_TRUE(seated);
    // The seat is not part of the PadReport that was passed in; it comes from app.seat, set to 3
    // above.
    EXPECT_EQ(seated->seat, 3);
    EXPECT_EQ(seated->report, pad);
    for (const SentFrame& f : frames) EXPECT_TRUE(f.masked);
    // A fresh random key for each frame means that neighbours differ, apart from a chance of one
    // in 2^32.
    EXPECT_NE(frames[0].key, frames[1].key);
    EXPECT_NE(frames[1].key, frames[2].key);

    EXPECT_FALSE(socket->receive(opcode, message, why));
    EXPECT_EQ(why, "connection closed");
    {
        MutexLock lock(app.relaySocketLock);
        // The app lets go first, so no sender can pick up the socket while its owner releases it.
        app.relaySocket.reset();
    }
    socket->release();
}

TEST(GuestRelaySocket, AControlFrameOverItsLimitIsAnsweredWithClose1002) {
    std::promise<std::string> clientBytes;
    test::RawServer relay([&](platform::Socket& s) {
        std::string out = upgradeAnswer(test::readUntil(s, "\r\n\r\n"));
        // A ping may carry 125 bytes at most, so 200 break the protocol. That is a different
        // outcome from a data frame over the size limits, which ends the connection without a
        // close message.
        append(out, serverFrame(0x89, std::string(200, 'p')));
        platform::sendAll(s, out.data(), out.size());
        // The close is 2 header bytes, 4 key bytes and a 2-byte status.
        clientBytes.set_value(test::readAtLeast(s, 6 + 2));
    });
    RelaySocket socket;
    std::string why;
    ASSERT_TRUE(openWebSocket(socket, {"", "127.0.0.1", relay.port(), false}, "/v1/ws?deviceId=d", why)) << why;
    uint8_t opcode = 0;
    std::vector<uint8_t> message;
    EXPECT_FALSE(socket.receive(opcode, message, why));
    EXPECT_EQ(why, "the relay broke the WebSocket protocol");
    const std::vector<SentFrame> frames = splitShortFrames(clientBytes.get_future().get());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].opcode, net::kWsClose);
    EXPECT_TRUE(frames[0].masked);
    // The status is sent high byte first: 0x03 * 256 + 0xEA = 768 + 234 = 1002.
    EXPECT_EQ(frames[0].payload, std::string("\x03\xea", 2));
    socket.release();
}

// Only a client masks its frames: a relay that sends a masked one is told so with 1002 and
// nothing in the frame is acted on. Every attempt meets the same relay, so the session ends.
TEST(GuestRelaySocket, AMaskedFrameFromTheRelayIsClosedWith1002AndEndsTheSession) {
    const char* ready = "{\"type\":\"relay_ready\"}";
    const std::string broke = "the relay broke the WebSocket protocol";
    // hellos counts the guest's messages over all attempts, and closeCodes has one entry for each
    // attempt that was broken off. With a masked relay_ready the guest says nothing, hence 0; with
    // a masked welcome it has already spoken on each of three attempts, hence 3.
    struct Case {
        const char* what;
        bool maskReady, maskWelcome;
        size_t hellos;
        std::vector<int> closeCodes;
        std::string status;
    };
    const std::string gaveUp = "Could not reach the host (" + broke + "). Check the invite line and try again.";
    const Case cases[] = {
        {"masked relay_ready", true, false, 0, {1002, 1002, 1002}, gaveUp},
        {"masked welcome", false, true, 3, {1002, 1002, 1002}, gaveUp},
        {"unmasked frames", false, false, 1, {},
         "Playing as Player 2 over remote co-op. I flips the picture. Esc leaves."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::InviteJoin s;
        s.relay.script = [&](int, test::FakeRelay::Connection& guest) {
            guest.masked = c.maskReady;
            guest.sendText(ready);
            // Nothing comes back when the guest refused relay_ready, so the script stops before
            // the welcome.
            if (guest.nextJson().empty()) return;
            guest.masked = c.maskWelcome;
            guest.sendJson("{\"seat\":2,\"type\":\"welcome\"}");
            guest.drain();
        };
        s.join();
        // An accepted session goes on playing and has no end to wait for; a refused one runs until
        // its attempts are used up.
        if (c.closeCodes.empty()) {
            ASSERT_TRUE(s.notices.waitUntil([&] { return s.app.playing && s.ended.load() > 0; }));  // said, then posted
        } else {
            s.finish();
            // The guest can be finished before the relay has read the last close, so the codes are
            // waited for before they are compared.
            ASSERT_TRUE(s.relay.waitUntil([&] { return s.relay.closeCodes().size() == c.closeCodes.size(); }));
        }
        EXPECT_EQ(s.relay.closeCodes(), c.closeCodes);
        EXPECT_EQ(s.relay.messages().size(), c.hellos);
        EXPECT_EQ(s.app.statusText(), c.status);
        // Only the unmasked case may count as welcomed; a masked welcome must leave no trace in
        // the app.
        EXPECT_EQ(s.app.welcomed.load(), c.closeCodes.empty());
        EXPECT_EQ(s.log.count("relay dropped: " + broke), static_cast<int>(c.closeCodes.size()));
    }
}

TEST(GuestRelaySocket, RefusedAndInterruptedUpgrades) {
    RemoteInvite endpoint{"", "127.0.0.1", 0, false};
    std::string why;

    test::RawServer plain([](platform::Socket& s) {
        test::readUntil(s, "\r\n\r\n");
        // The 40 bytes are the head, 38 with its blank line, and the body "ok". A readable status
        // other than 101 is reported by number and the body is ignored.
        platform::sendAll(s, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 40);
    });
    endpoint.port = plain.port();
    RelaySocket refused;
    EXPECT_FALSE(openWebSocket(refused, endpoint, "/v1/ws", why));
    EXPECT_EQ(why, "the relay answered HTTP 200");
    EXPECT_FALSE(refused.isOpen());

    test::RawServer wrongKey([](platform::Socket& s) {
        test::readUntil(s, "\r\n\r\n");
        // The status and the Upgrade header are right, but the accept value belongs to another
        // key, so only that comparison can refuse the answer.
        const std::string answer = upgradeAnswer("Sec-WebSocket-Key: not-the-key\r\n");
        platform::sendAll(s, answer.data(), answer.size());
    });
    endpoint.port = wrongKey.port();
    RelaySocket forged;
    EXPECT_FALSE(openWebSocket(forged, endpoint, "/v1/ws", why));
    EXPECT_EQ(why, "no answer (not a WebSocket answer)");

    // The player leaves while the relay has the request but has not answered.
    RelaySocket leaving;
    test::RawServer slow([&](platform::Socket& s) {
        test::readUntil(s, "\r\n\r\n");
        // Called from the server's script once the request has arrived, when the client has only
        // the answer left to wait for. The script then stays connected, so the interrupt is what
        // ends the opening.
        leaving.interrupt();
        test::readUntil(s, "never", 3000);
    });
    endpoint.port = slow.port();
    EXPECT_FALSE(openWebSocket(leaving, endpoint, "/v1/ws", why));
    EXPECT_EQ(why, "left");
    EXPECT_FALSE(leaving.isOpen());
    uint8_t opcode;
    std::vector<uint8_t> message;
    // The reader is empty and the socket never opened, so receive fails without touching the
    // network and leaves opcode unset.
    EXPECT_FALSE(leaving.receive(opcode, message, why));
    leaving.release();

    RelaySocket alreadyLeft;
    // The flag is already up when the opening starts, so it gives up before connecting; the slow
    // server still named by endpoint plays no part.
    alreadyLeft.interrupt();
    EXPECT_FALSE(openWebSocket(alreadyLeft, endpoint, "/v1/ws", why));
    EXPECT_EQ(why, "left");

    RelaySocket badPath;
    // The line break would end the request line early and add a header of its own. Such a target
    // is refused before any connection is made.
    EXPECT_FALSE(openWebSocket(badPath, endpoint, "/v1/ws?x=1 HTTP/1.1\r\nX: y", why));
    EXPECT_EQ(why, "could not open request");

    uint16_t closedPort;
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of this block, so
        // nothing listens there when the client connects.
        platform::Socket probe = platform::listenTcp("127.0.0.1", 0, 1);
        closedPort = platform::localAddress(probe).port;
    }
    endpoint.port = closedPort;
    RelaySocket nobody;
    EXPECT_FALSE(openWebSocket(nobody, endpoint, "/v1/ws", why));
    EXPECT_EQ(why, "no answer (connection refused)");
}

TEST(GuestRelaySocket, ReceiveEndsWhenInterruptedWhileWaiting) {
    test::RawServer relay([](platform::Socket& s) {
        const std::string answer = upgradeAnswer(test::readUntil(s, "\r\n\r\n"));
        platform::sendAll(s, answer.data(), answer.size());
        // Silent but connected: without the interrupt the receive would find neither data nor an
        // end here.
        test::readUntil(s, "never", 5000);
    });
    RelaySocket socket;
    std::string why;
    ASSERT_TRUE(openWebSocket(socket, RemoteInvite{"", "127.0.0.1", relay.port(), false}, "/v1/ws", why)) << why;
    // The interrupt may land before the receive or during its read. In the first case current()
    // gives null, in the second the read fails with closed_ set; both report "left".
    std::thread leave([&] { socket.interrupt(); });
    uint8_t opcode;
    std::vector<uint8_t> message;
    EXPECT_FALSE(socket.receive(opcode, message, why));
    EXPECT_EQ(why, "left");
    // The thread refers to the local socket, so it has to end before the socket goes away.
    leave.join();
    socket.release();
}

// A relay behind TLS, answered with OpenSSL's server side on the accepted socket.
TEST(GuestRelaySocket, SecureWebSocketReadsWhileAnotherThreadSends) {
    test::TempDir dir;
    const test::TestCertificates certificates(dir.path(), "relay", "DNS:localhost");
    // Makes the client trust the test's own authority; it has to be in place before the connection
    // is opened and stay until the test ends.
    test::ScopedEnvironment trust("SSL_CERT_FILE", certificates.caFile);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    ASSERT_EQ(SSL_CTX_use_certificate_file(context, certificates.certFile.c_str(), SSL_FILETYPE_PEM), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey_file(context, certificates.keyFile.c_str(), SSL_FILETYPE_PEM), 1);

    test::RawServer relay([&](platform::Socket& s) {
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, s.descriptor());
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            return;
        }
        // Stands in for test::readUntil, because the bytes on the descriptor are encrypted and
        // must be read through ssl. It also stops when the client closes or the read fails.
        auto readUntil = [&](auto done) {
            std::string in;
            char buffer[4096];
            while (!done(in)) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0) break;
                in.append(buffer, static_cast<size_t>(n));
            }
            return in;
        };
        std::string out = upgradeAnswer(readUntil([](const std::string& in) { return in.find("\r\n\r\n") != std::string::npos; }));
        SSL_write(ssl, out.data(), static_cast<int>(out.size()));
        // The client waits in a receive; the frame another thread sends meanwhile must still arrive.
        const std::string hello = readUntil([](const std::string& in) { return in.size() >= 6 + 5; });
        const auto frames = splitShortFrames(hello);
        const auto reply = net::makeWebSocketFrame(net::kWsBinary, "welcome", 7);
        // The reply depends on an intact "hello", so the client's receive can succeed only if the
        // other thread's frame got through.
        if (frames.size() == 1 && frames[0].payload == "hello")
            SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
        // The condition is never met, so this reads until the client goes away and keeps the
        // connection up while the reply is on its way.
        readUntil([](const std::string&) { return false; });
        SSL_free(ssl);
    });
    RelaySocket socket;
    std::string why;
    ASSERT_TRUE(openWebSocket(socket, RemoteInvite{"", "localhost", relay.port(), true}, "/v1/ws", why)) << why;
    std::thread sender([&] {
        // Gives the receive below a chance to start first. The result does not depend on it, since
        // the relay replies only after the frame arrives.
        std::this_thread::yield();
        socket.send(net::kWsBinary, "hello", 5);
    });
    uint8_t opcode;
    std::vector<uint8_t> message;
    EXPECT_TRUE(socket.receive(opcode, message, why)) << why;
    EXPECT_EQ(text(message), "welcome");
    sender.join();
    socket.release();
    // An SSL holds its own reference to the context, so this drops only the test's, even if the
    // script has not reached SSL_free yet.
    SSL_CTX_free(context);
}

}  // namespace
}  // namespace qn::guest
