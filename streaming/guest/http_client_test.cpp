/*
 * Checks the guest's HTTP client against servers run by the tests themselves: httplib servers for
 * ordinary answers, raw socket servers for silence, garbage, hang-ups and trickles, TLS servers
 * with test certificates, and a CONNECT proxy. Scoped environment variables choose the authority
 * and the proxy the client goes by. Error texts are compared as literals, so a changed constant
 * shows up here. Two of the proxy tests also open a relay WebSocket, which must fail with the same
 * text as a request does.
 */
#include "streaming/guest/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "streaming/guest/test_support/connect_proxy.h"
#include "streaming/guest/relay_socket.h"
#include "streaming/guest/test_support/test_certificates.h"
#include "streaming/guest/test_support/test_servers.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"

namespace qn::guest {
namespace {

// Puts the request as the server received it into one line, so that one comparison covers method,
// headers and body. A header that was not sent shows as empty.
std::string seen(const httplib::Request& request) {
    return request.method + " ua=" + request.get_header_value("User-Agent") + " type=" +
           request.get_header_value("Content-Type") + " length=" + request.get_header_value("Content-Length") +
           " extra=" + request.get_header_value("X-Extra") + " body=" + request.body;
}

TEST(GuestHttpClient, AnswersComeBackWhateverTheirStatus) {
    httplib::Server server;
    server.Get("/missing", [](const httplib::Request&, httplib::Response& r) {
        r.status = 404;
        r.set_content("{\"ok\":false,\"error\":\"not found\"}", "application/json");
    });
    server.Get("/seen", [](const httplib::Request& q, httplib::Response& r) { r.set_content(seen(q), "text/plain"); });
    server.Post("/seen", [](const httplib::Request& q, httplib::Response& r) { r.set_content(seen(q), "text/plain"); });
    server.Get("/chunked", [](const httplib::Request&, httplib::Response& r) {
        r.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
            // The offset is the number of bytes written so far: 10 go out at offset 0, the other 9
            // at offset 10, and at 19 the answer is complete.
            if (offset == 0) sink.write("{\"status\":", 10);
            else if (offset == 10) sink.write("\"paired\"}", 9);
            else sink.done();
            return true;
        });
    });
    server.Get("/huge", [](const httplib::Request&, httplib::Response& r) {
        // One byte over the limit, while the next route answers with exactly the limit, so the
        // pair pins down that the limit itself is still allowed.
        r.set_content(std::string(kMaxAnswerBytes + 1, 'x'), "text/plain");
    });
    server.Get("/largest", [](const httplib::Request&, httplib::Response& r) {
        r.set_content(std::string(kMaxAnswerBytes, 'x'), "text/plain");
    });
    test::Running running(server);
    const uint16_t port = running.port();

    HttpResult r = httpRequest("127.0.0.1", port, false, "GET", "/missing", "", "", 2000);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "{\"ok\":false,\"error\":\"not found\"}");
    // An error status is still an answer: the error text stays empty, and callers judge by status
    // and body.
    EXPECT_EQ(r.error, "");

    r = httpRequest("127.0.0.1", port, false, "GET", "/seen", "", "", 2000);
    // A GET without a body carries neither a type nor a length.
    EXPECT_EQ(r.body, "GET ua=QuarnGuest/1 type= length= extra= body=");
    r = httpRequest("127.0.0.1", port, false, "POST", "/seen", "{\"deviceId\":\"d1\"}", "X-Extra: yes\r\n", 2000);
    // The JSON text is 17 bytes long, and the type is added because the body is not empty.
    EXPECT_EQ(r.body, "POST ua=QuarnGuest/1 type=application/json length=17 extra=yes body={\"deviceId\":\"d1\"}");
    r = httpRequest("127.0.0.1", port, false, "POST", "/seen", "", "", 2000);
    // An empty POST still announces length 0, but no type, since that goes only with a body.
    EXPECT_EQ(r.body, "POST ua=QuarnGuest/1 type= length=0 extra= body=");

    r = httpRequest("127.0.0.1", port, false, "GET", "/chunked", "", "", 2000);
    EXPECT_EQ(r.status, 200);
    // The two chunks come back joined, without the framing between them.
    EXPECT_EQ(r.body, "{\"status\":\"paired\"}");

    r = httpRequest("localhost", port, false, "GET", "/largest", "", "", 2000);
    EXPECT_EQ(r.body.size(), kMaxAnswerBytes);
    r = httpRequest("127.0.0.1", port, false, "GET", "/huge", "", "", 2000);
    EXPECT_EQ(r.error, "answer too large");
    // A refused answer hands over none of its bytes, so a caller cannot take a part for the whole.
    EXPECT_EQ(r.body, "");
}

TEST(GuestHttpClient, RequestsThatWouldBeMalformedAreNeverSent) {
    // Counted on the server's side, which tells a request refused before connecting from one that
    // failed on the way. Atomic, because the server's handler runs beside the test's thread.
    std::atomic<int> connections{0};
    test::RawServer server([&](platform::Socket&) { ++connections; });
    ASSERT_TRUE(server.valid());
    struct Case {
        std::string host, method, path, headers, error;
    };
    // In order: a blank in the method, no method, a target without its slash, line breaks in the
    // target, a header line without its ending, an empty line among the headers, a lone LF in a
    // header, and two host names that cannot be used. The last two give "connect", as a host that
    // cannot be reached does.
    const Case cases[] = {
        {"127.0.0.1", "GE T", "/x", "", "Could not open HTTP request"},
        {"127.0.0.1", "", "/x", "", "Could not open HTTP request"},
        {"127.0.0.1", "GET", "x", "", "Could not open HTTP request"},
        {"127.0.0.1", "GET", "/x HTTP/1.1\r\nX-Evil: 1\r\n\r\nGET /y", "", "Could not open HTTP request"},
        {"127.0.0.1", "GET", "/x", "X-A: 1", "Could not open HTTP request"},
        {"127.0.0.1", "GET", "/x", "X-A: 1\r\n\r\nGET / HTTP/1.1\r\n", "Could not open HTTP request"},
        {"127.0.0.1", "GET", "/x", "X-A: 1\nX-B: 2\r\n", "Could not open HTTP request"},
        {"evil.test\r\nX-Injected: 1", "GET", "/x", "", "connect"},
        {"", "GET", "/x", "", "connect"},
    };
    for (const Case& c : cases) {
        const HttpResult r = httpRequest(c.host, server.port(), false, c.method, c.path, "", c.headers, 1000);
        EXPECT_EQ(r.error, c.error) << c.method << " " << c.path << " " << c.headers;
        EXPECT_EQ(r.status, 0);
    }
    // Checked after all the cases, so a single connection from any of them fails the test.
    EXPECT_EQ(connections.load(), 0);
}

TEST(GuestHttpClient, UnreachableSilentAndHangingUpServers) {
    uint16_t closedPort;
    {
        // Port 0 lets the system pick a free port. The listener closes at the end of the block,
        // which leaves a port number where nothing listens.
        platform::Socket probe = platform::listenTcp("127.0.0.1", 0, 1);
        closedPort = platform::localAddress(probe).port;
    }
    HttpResult r = httpRequest("127.0.0.1", closedPort, false, "GET", "/quarn/v1/status", "", "", 1000);
    EXPECT_EQ(r.error, "connect");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.body, "");

    // A server that takes the request and never answers: the receive waits twice the time-out.
    test::RawServer silent([](platform::Socket& s) { test::readUntil(s, "never", 3000); });
    // A time-out of 100 ms allows 200 ms of silence, far less than the 3000 ms the server holds
    // the connection, so it is the client that gives up.
    r = httpRequest("127.0.0.1", silent.port(), false, "GET", "/quarn/v1/status", "", "", 100);
    EXPECT_EQ(r.error, "no answer");
    EXPECT_FALSE(r.cutOff);  // silence is not worth asking again: the host is not answering

    // Returning once the request's header is in ends the connection without a byte of reply, the
    // case in which asking again on a new connection makes sense.
    test::RawServer hangsUp([](platform::Socket& s) { test::readUntil(s, "\r\n\r\n"); });
    r = httpRequest("127.0.0.1", hangsUp.port(), false, "GET", "/quarn/v1/status", "", "", 1000);
    EXPECT_EQ(r.error, "no answer");
    EXPECT_TRUE(r.cutOff);

    // A greeting of another protocol arrives, 23 bytes of it, but it holds no HTTP status line and
    // so counts as no answer.
    test::RawServer garbage([](platform::Socket& s) {
        test::readUntil(s, "\r\n\r\n");
        platform::sendAll(s, "SSH-2.0-OpenSSH_9.2\r\n\r\n", 23);
    });
    r = httpRequest("127.0.0.1", garbage.port(), false, "GET", "/", "", "", 1000);
    EXPECT_EQ(r.error, "no answer");
}

// An answer that keeps arriving a little at a time never stalls, however long it takes, so only the
// request's deadline ends it. The transport sees a header when its line is whole and the body byte
// by byte, so the answer comes a line of its header, then a byte of its body, at a time, each 25 ms
// after the last: far within the 800 ms a stall may last, also on a busy machine, where the pauses
// only grow. Its header alone takes more than 500 ms, past the second request's deadline.
TEST(GuestHttpClient, AnAnswerThatTricklesInEndsAtTheDeadline) {
    test::RawServer trickle([](platform::Socket& s) {
        test::readUntil(s, "\r\n\r\n");
        // The pieces are the status line, 20 header lines and the five below, 26 in all. At 25 ms
        // before each one, the answer takes at least 650 ms.
        std::vector<std::string> pieces = {"HTTP/1.1 200 OK\r\n"};
        for (int line = 0; line < 20; ++line) pieces.push_back("X-Line-" + std::to_string(line) + ": more\r\n");
        for (const char* piece : {"Connection: close\r\n", "Content-Length: 2\r\n", "\r\n", "o", "k"}) {
            pieces.emplace_back(piece);
        }
        for (const std::string& piece : pieces) {
            test::readUntil(s, "never", 25);  // a pause that ends early when the client leaves
            // A failed send means the client has gone, as it does in the second request; the
            // remaining pieces are then pointless.
            if (!platform::sendAll(s, piece.data(), piece.size())) return;
        }
    });
    // A time-out of 400 ms allows stalls of 800 ms, and the default deadline of 10 s is far off,
    // so this one is read to its end.
    HttpResult r = httpRequest("127.0.0.1", trickle.port(), false, "GET", "/quarn/v1/status", "", "", 400);
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.body, "ok");
    // The same answer on a connection of its own, ended by the deadline while its header comes.
    r = httpRequest("127.0.0.1", trickle.port(), false, "GET", "/quarn/v1/status", "", "", 400, nullptr, 300);
    // The header takes 24 pieces, and at 25 ms each only about 12 fit into 300 ms. No status is
    // reported from a header that never became whole.
    EXPECT_EQ(r.error, "no answer");
    EXPECT_EQ(r.status, 0);
}

TEST(GuestHttpClient, PairStatusQueryEscapesTheDeviceId) {
    // The first two ids need no escaping and must stay readable. Unescaped, the third would add a
    // second deviceId to the query and lose everything after its '#'.
    const std::pair<std::string, std::string> cases[] = {
        {"computer-0123456789abcdef", "/quarn/v1/pair/status?deviceId=computer-0123456789abcdef"},
        {"3F2504E0-4F89-41D3-9A0C-0305E82C3301", "/quarn/v1/pair/status?deviceId=3F2504E0-4F89-41D3-9A0C-0305E82C3301"},
        {"a&deviceId=b#c d", "/quarn/v1/pair/status?deviceId=a%26deviceId%3Db%23c%20d"},
    };
    for (const auto& [id, path] : cases) EXPECT_EQ(pairStatusPath(id), path);
}

// The host port is fixed, so these take the streaming ports lock (suite name).
TEST(StreamingPortsHostRequest, FailuresInThePlayersWords) {
    // Asked before any server of this test takes the port, so the connection is refused.
    HttpResult r = hostRequest("127.0.0.1", "POST", "/quarn/v1/pair/request", "{}");
    EXPECT_EQ(r.error, "Could not connect to host on port 28765");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.body, "");
    {
        // The server lives in a block of its own, so the port is free again for the one further
        // down. It reads up to the request's body, "{}", before it hangs up.
        test::RawServer hangsUp([](platform::Socket& s) { test::readUntil(s, "{}"); }, kHostPort);
        ASSERT_TRUE(hangsUp.valid());
        r = hostRequest("127.0.0.1", "POST", "/quarn/v1/pair/request", "{}");
        EXPECT_EQ(r.error,
                  "Host did not answer on port 28765. Is Quarn open to the Streaming tab, and is the host firewall "
                  "allowing it?");
    }
    // The length in the header must match the body: the JSON text is 40 bytes.
    const std::string answer =
        "HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\nContent-Length: 40\r\nConnection: close\r\n\r\n"
        "{\"error\":\"deviceId required\",\"ok\":false}";
    test::RawServer host([&](platform::Socket& s) {
        test::readUntil(s, "{}");
        platform::sendAll(s, answer.data(), answer.size());
    }, kHostPort);
    ASSERT_TRUE(host.valid());
    r = hostRequest("127.0.0.1", "POST", "/quarn/v1/pair/request", "{}");
    // Only failures to connect or to get an answer are reworded. A 400 is an answer, so its own
    // error text reaches the caller in the body.
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.body, "{\"error\":\"deviceId required\",\"ok\":false}");
}

TEST(GuestHttps, CertificateMustBeTrustedAndNameTheHost) {
    test::TempDir dir;
    // The good and the stranger certificates name the same hosts, so a failure with the stranger's
    // authority can only be about trust. The one called named is checked against its own
    // authority, so there only the name can fail.
    const test::TestCertificates good(dir.path(), "good", "DNS:localhost,IP:127.0.0.1");
    const test::TestCertificates otherName(dir.path(), "named", "DNS:relay.other.test");
    const test::TestCertificates stranger(dir.path(), "stranger", "DNS:localhost,IP:127.0.0.1");

    // Both servers count here, which shows whether a request got past the certificate checks.
    std::atomic<int> served{0};
    auto serve = [&](httplib::SSLServer& server) {
        server.Get("/health", [&](const httplib::Request&, httplib::Response& r) {
            ++served;
            r.set_content("{\"ok\":true,\"service\":\"quarn-session\"}", "application/json");
        });
    };
    httplib::SSLServer goodServer(good.certFile.c_str(), good.keyFile.c_str());
    httplib::SSLServer namedServer(otherName.certFile.c_str(), otherName.keyFile.c_str());
    serve(goodServer);
    serve(namedServer);
    test::Running runningGood(goodServer);
    test::Running runningNamed(namedServer);

    {
        // The trusted authority changes from block to block, and each setting lasts only as long
        // as its block.
        test::ScopedEnvironment trust("SSL_CERT_FILE", good.caFile);
        // The certificate lists a DNS name and an IP address; each has to match when the host is
        // asked for that way.
        for (const char* host : {"localhost", "127.0.0.1"}) {
            const HttpResult r = httpRequest(host, runningGood.port(), true, "GET", "/health", "", "", 2000);
            EXPECT_EQ(r.error, "") << host;
            EXPECT_EQ(r.status, 200) << host;
            EXPECT_EQ(r.body, "{\"ok\":true,\"service\":\"quarn-session\"}");
        }
        // Plain HTTP to a TLS port gets no readable answer.
        EXPECT_EQ(httpRequest("127.0.0.1", runningGood.port(), false, "GET", "/health", "", "", 1000).error, "no answer");
    }
    // Taken after the successful requests, so any increase from here on comes from a server whose
    // certificate was refused.
    const int servedBefore = served.load();
    {
        test::ScopedEnvironment trust("SSL_CERT_FILE", otherName.caFile);
        const HttpResult r = httpRequest("localhost", runningNamed.port(), true, "GET", "/health", "", "", 2000);
        // The reason names the host that was asked for, not the name found in the certificate.
        EXPECT_EQ(r.error, "no answer (certificate is not for localhost)");
        EXPECT_EQ(r.status, 0);
    }
    {
        test::ScopedEnvironment trust("SSL_CERT_FILE", stranger.caFile);
        const HttpResult r = httpRequest("localhost", runningGood.port(), true, "GET", "/health", "", "", 2000);
        // This server answered well in the first block; only the authority the client trusts is
        // different.
        EXPECT_EQ(r.error, "no answer (certificate not trusted for localhost)");
    }
    EXPECT_EQ(served.load(), servedBefore) << "no request reaches a server that failed the checks";
}

// The proxy the environment names, with every other kind of proxy setting out of the way.
struct ProxyEnvironment {
    // http_proxy is set as well, so a plain request that goes direct does so by the client's own
    // rule and not for want of a proxy. The upper-case and all_proxy variables are cleared, so the
    // settings of the machine running the tests cannot decide the outcome.
    explicit ProxyEnvironment(const std::string& url, const std::optional<std::string>& noProxy = std::nullopt)
        : https("https_proxy", url), http("http_proxy", url), upperHttps("HTTPS_PROXY", std::nullopt),
          all("all_proxy", std::nullopt), upperAll("ALL_PROXY", std::nullopt), none("no_proxy", noProxy),
          upperNone("NO_PROXY", std::nullopt) {}
    // The variables are held by these members, so the proxy settings last as long as the struct
    // does.
    test::ScopedEnvironment https, http, upperHttps, all, upperAll, none, upperNone;
};

TEST(GuestProxy, SecureRequestsGoThroughTheSystemProxyAndPlainOnesDirect) {
    test::TempDir dir;
    const test::TestCertificates relayCertificate(dir.path(), "relay", "DNS:localhost,IP:127.0.0.1");
    test::ScopedEnvironment trust("SSL_CERT_FILE", relayCertificate.caFile);
    httplib::SSLServer relay(relayCertificate.certFile.c_str(), relayCertificate.keyFile.c_str());
    relay.Post("/v1/session/redeem-invite", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("{\"sessionId\":\"S-1\"}", "application/json");
    });
    httplib::Server host;
    host.Get("/quarn/v1/status", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("{\"ok\":true}", "application/json");
    });
    test::Running runningRelay(relay);
    test::Running runningHost(host);
    test::ConnectProxy proxy;
    ASSERT_TRUE(proxy.valid());
    // The first line the proxy receives for a secure request; it carries the relay's name and port
    // and nothing of the request inside the tunnel.
    const std::string tunnel = "CONNECT localhost:" + std::to_string(runningRelay.port()) + " HTTP/1.1";

    // throughProxy is the number of new requests the proxy should see for the case, 1 or 0.
    struct Case {
        const char* what;
        bool https;
        std::optional<std::string> noProxy;
        size_t throughProxy;
    };
    const Case cases[] = {
        {"the relay on the internet", true, std::nullopt, 1},
        {"the relay, named in no_proxy", true, "localhost", 0},
        {"the host on the local network", false, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        ProxyEnvironment environment(proxy.url(), c.noProxy);
        // The proxy keeps the requests of earlier cases, so each case is judged by the difference.
        const size_t before = proxy.requests().size();
        // The plain case goes through hostRequest, the call meant for a host on the local network,
        // with the port the test server was given.
        const HttpResult r = c.https ? httpRequest("localhost", runningRelay.port(), true, "POST",
                                                   "/v1/session/redeem-invite", "{}", "", 2000)
                                     : hostRequest("127.0.0.1", runningHost.port(), "GET", "/quarn/v1/status", "");
        EXPECT_EQ(r.error, "") << c.what;
        EXPECT_EQ(r.status, 200) << c.what;
        EXPECT_EQ(proxy.requests().size() - before, c.throughProxy) << c.what;
    }
    // Over all three cases only the first opens a tunnel.
    EXPECT_EQ(proxy.count(tunnel), 1u);
}

TEST(GuestProxy, ACertificateForAnotherNameStillFailsThroughTheProxy) {
    test::TempDir dir;
    const test::TestCertificates elsewhere(dir.path(), "elsewhere", "DNS:relay.example");
    // The authority is trusted, which leaves the certificate's name as the only thing that can
    // fail.
    test::ScopedEnvironment trust("SSL_CERT_FILE", elsewhere.caFile);
    std::atomic<int> served{0};
    httplib::SSLServer relay(elsewhere.certFile.c_str(), elsewhere.keyFile.c_str());
    relay.Post("/v1/auth/register-device", [&](const httplib::Request&, httplib::Response& r) {
        // The handler would run only if the request were sent in spite of the failed check.
        ++served;
        r.set_content("{\"ok\":true}", "application/json");
    });
    test::Running running(relay);
    test::ConnectProxy proxy;
    ProxyEnvironment environment(proxy.url());

    const HttpResult r = httpRequest("localhost", running.port(), true, "POST", "/v1/auth/register-device", "{}", "", 2000);
    // The same text as without a proxy: the certificate is held against the relay's name and not
    // the proxy's.
    EXPECT_EQ(r.error, "no answer (certificate is not for localhost)");
    EXPECT_EQ(r.status, 0);
    // The WebSocket opening goes to the same relay and must refuse it for the same reason.
    RelaySocket socket;
    std::string why;
    EXPECT_FALSE(openWebSocket(socket, RemoteInvite{"", "localhost", running.port(), true}, "/v1/ws", why));
    EXPECT_EQ(why, "no answer (certificate is not for localhost)");
    // One tunnel for the request and one for the WebSocket. The proxy had done its part both
    // times, and the check failed inside the tunnel.
    EXPECT_EQ(proxy.count("CONNECT localhost:" + std::to_string(running.port()) + " HTTP/1.1"), 2u);
    EXPECT_EQ(served.load(), 0);
}

// A proxy that takes the CONNECT and never answers: leaving ends the request and the WebSocket
// opening at once, not at a time-out.
TEST(GuestProxy, LeavingDuringAStalledProxyConnectEndsAtOnce) {
    test::ConnectProxy stalled(true);
    ProxyEnvironment environment(stalled.url());
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* what;
        // Gives back the error text, so both ways of connecting can be timed and checked by the
        // same loop.
        std::function<std::string(std::atomic<bool>& leave)> attempt;
    };
    const Case cases[] = {
        {"request",
         [](std::atomic<bool>& leave) {
             // The time-out is 20 s and the default deadline 10 s, so an early return can only
             // come from the flag.
             return httpRequest("relay.example", 443, true, "POST", "/v1/auth/register-device", "{}", "", 20000,
                                &leave).error;
         }},
        {"WebSocket",
         [](std::atomic<bool>& leave) {
             RelaySocket socket;
             // openWebSocket is given no flag to watch, so a thread beside it waits for the flag
             // and interrupts the socket. The wait returns at once if the flag is already true, so
             // a leave that comes first is not missed.
             std::thread leaving([&] {
                 leave.wait(false);
                 socket.interrupt();
             });
             std::string why;
             openWebSocket(socket, RemoteInvite{"", "relay.example", 443, true}, "/v1/ws", why);
             // The thread refers to the socket and the flag, so it must have finished before this
             // function returns.
             leaving.join();
             return why;
         }},
    };
    for (const Case& c : cases) {
        std::atomic<bool> leave{false};
        Clock::time_point leftAt;
        // Read before the player's thread starts: 0 in the first case and 1 in the second, so each
        // case waits for a CONNECT of its own.
        const size_t before = stalled.requests().size();
        std::thread player([&] {
            // The player leaves only once the proxy holds the CONNECT, so the attempt is caught in
            // the stall and not before it.
            stalled.waitUntil([&] { return stalled.requests().size() > before; });
            // Noted before the flag is set, so the measured time covers everything from leaving to
            // the attempt's return.
            leftAt = Clock::now();
            leave = true;
            // Wakes the thread waiting in the WebSocket case; the request case is given the flag
            // itself.
            leave.notify_all();
        });
        const std::string error = c.attempt(leave);
        const auto waited = Clock::now() - leftAt;
        player.join();
        EXPECT_EQ(error, "left") << c.what;
        // Exactly one CONNECT more than before, so the attempt was not repeated after the player
        // left.
        EXPECT_EQ(stalled.count("CONNECT relay.example:443 HTTP/1.1"), before + 1) << c.what;
        // Far below the request's own time-out, which a leave that did not reach it would wait
        // out (the time it took is a benchmark's figure).
        EXPECT_LT(waited, std::chrono::milliseconds(kRelayRequestTimeoutMs / 2)) << c.what;
    }
}

}  // namespace
}  // namespace qn::guest
