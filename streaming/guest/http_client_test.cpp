#include "streaming/guest/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "streaming/guest/test_certificates.h"
#include "streaming/guest/test_servers.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"

namespace qn::guest {
namespace {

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
            if (offset == 0) sink.write("{\"status\":", 10);
            else if (offset == 10) sink.write("\"paired\"}", 9);
            else sink.done();
            return true;
        });
    });
    server.Get("/huge", [](const httplib::Request&, httplib::Response& r) {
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
    EXPECT_EQ(r.error, "");

    r = httpRequest("127.0.0.1", port, false, "GET", "/seen", "", "", 2000);
    EXPECT_EQ(r.body, "GET ua=QuarnGuest/1 type= length= extra= body=");
    r = httpRequest("127.0.0.1", port, false, "POST", "/seen", "{\"deviceId\":\"d1\"}", "X-Extra: yes\r\n", 2000);
    EXPECT_EQ(r.body, "POST ua=QuarnGuest/1 type=application/json length=17 extra=yes body={\"deviceId\":\"d1\"}");
    r = httpRequest("127.0.0.1", port, false, "POST", "/seen", "", "", 2000);
    EXPECT_EQ(r.body, "POST ua=QuarnGuest/1 type= length=0 extra= body=");

    r = httpRequest("127.0.0.1", port, false, "GET", "/chunked", "", "", 2000);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"status\":\"paired\"}");

    r = httpRequest("localhost", port, false, "GET", "/largest", "", "", 2000);
    EXPECT_EQ(r.body.size(), kMaxAnswerBytes);
    r = httpRequest("127.0.0.1", port, false, "GET", "/huge", "", "", 2000);
    EXPECT_EQ(r.error, "answer too large");
    EXPECT_EQ(r.body, "");
}

TEST(GuestHttpClient, RequestsThatWouldBeMalformedAreNeverSent) {
    std::atomic<int> connections{0};
    test::RawServer server([&](platform::Socket&) { ++connections; });
    ASSERT_TRUE(server.valid());
    struct Case {
        std::string host, method, path, headers, error;
    };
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
    EXPECT_EQ(connections.load(), 0);
}

TEST(GuestHttpClient, UnreachableSilentAndHangingUpServers) {
    uint16_t closedPort;
    {
        platform::Socket probe = platform::listenTcp("127.0.0.1", 0, 1);
        closedPort = platform::localAddress(probe).port;
    }
    HttpResult r = httpRequest("127.0.0.1", closedPort, false, "GET", "/quarn/v1/status", "", "", 1000);
    EXPECT_EQ(r.error, "connect");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.body, "");

    // A server that takes the request and never answers: the receive waits twice the time-out.
    test::RawServer silent([](platform::Socket& s) { test::readUntil(s, "never", 3000); });
    r = httpRequest("127.0.0.1", silent.port(), false, "GET", "/quarn/v1/status", "", "", 100);
    EXPECT_EQ(r.error, "no answer");

    test::RawServer hangsUp([](platform::Socket& s) { test::readUntil(s, "\r\n\r\n"); });
    r = httpRequest("127.0.0.1", hangsUp.port(), false, "GET", "/quarn/v1/status", "", "", 1000);
    EXPECT_EQ(r.error, "no answer");

    test::RawServer garbage([](platform::Socket& s) {
        test::readUntil(s, "\r\n\r\n");
        platform::sendAll(s, "SSH-2.0-OpenSSH_9.2\r\n\r\n", 23);
    });
    r = httpRequest("127.0.0.1", garbage.port(), false, "GET", "/", "", "", 1000);
    EXPECT_EQ(r.error, "no answer");
}

TEST(GuestHttpClient, PairStatusQueryEscapesTheDeviceId) {
    const std::pair<std::string, std::string> cases[] = {
        {"computer-0123456789abcdef", "/quarn/v1/pair/status?deviceId=computer-0123456789abcdef"},
        {"3F2504E0-4F89-41D3-9A0C-0305E82C3301", "/quarn/v1/pair/status?deviceId=3F2504E0-4F89-41D3-9A0C-0305E82C3301"},
        {"a&deviceId=b#c d", "/quarn/v1/pair/status?deviceId=a%26deviceId%3Db%23c%20d"},
    };
    for (const auto& [id, path] : cases) EXPECT_EQ(pairStatusPath(id), path);
}

// The host port is fixed, so these take the streaming ports lock (suite name).
TEST(StreamingPortsHostRequest, FailuresInThePlayersWords) {
    HttpResult r = hostRequest("127.0.0.1", "POST", "/quarn/v1/pair/request", "{}");
    EXPECT_EQ(r.error, "Could not connect to host on port 28765");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.body, "");
    {
        test::RawServer hangsUp([](platform::Socket& s) { test::readUntil(s, "{}"); }, kHostPort);
        ASSERT_TRUE(hangsUp.valid());
        r = hostRequest("127.0.0.1", "POST", "/quarn/v1/pair/request", "{}");
        EXPECT_EQ(r.error,
                  "Host did not answer on port 28765. Is Quarn open to the Streaming tab, and is the host firewall "
                  "allowing it?");
    }
    const std::string answer =
        "HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\nContent-Length: 40\r\nConnection: close\r\n\r\n"
        "{\"error\":\"deviceId required\",\"ok\":false}";
    test::RawServer host([&](platform::Socket& s) {
        test::readUntil(s, "{}");
        platform::sendAll(s, answer.data(), answer.size());
    }, kHostPort);
    ASSERT_TRUE(host.valid());
    r = hostRequest("127.0.0.1", "POST", "/quarn/v1/pair/request", "{}");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.body, "{\"error\":\"deviceId required\",\"ok\":false}");
}

TEST(GuestHttps, CertificateMustBeTrustedAndNameTheHost) {
    test::TempDir dir;
    const test::TestCertificates good(dir.path(), "good", "DNS:localhost,IP:127.0.0.1");
    const test::TestCertificates otherName(dir.path(), "named", "DNS:relay.other.test");
    const test::TestCertificates stranger(dir.path(), "stranger", "DNS:localhost,IP:127.0.0.1");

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
        test::ScopedEnvironment trust("SSL_CERT_FILE", good.caFile);
        for (const char* host : {"localhost", "127.0.0.1"}) {
            const HttpResult r = httpRequest(host, runningGood.port(), true, "GET", "/health", "", "", 2000);
            EXPECT_EQ(r.error, "") << host;
            EXPECT_EQ(r.status, 200) << host;
            EXPECT_EQ(r.body, "{\"ok\":true,\"service\":\"quarn-session\"}");
        }
        // Plain HTTP to a TLS port gets no readable answer.
        EXPECT_EQ(httpRequest("127.0.0.1", runningGood.port(), false, "GET", "/health", "", "", 1000).error, "no answer");
    }
    const int servedBefore = served.load();
    {
        test::ScopedEnvironment trust("SSL_CERT_FILE", otherName.caFile);
        const HttpResult r = httpRequest("localhost", runningNamed.port(), true, "GET", "/health", "", "", 2000);
        EXPECT_EQ(r.error, "no answer (certificate is not for localhost)");
        EXPECT_EQ(r.status, 0);
    }
    {
        test::ScopedEnvironment trust("SSL_CERT_FILE", stranger.caFile);
        const HttpResult r = httpRequest("localhost", runningGood.port(), true, "GET", "/health", "", "", 2000);
        EXPECT_EQ(r.error, "no answer (certificate not trusted for localhost)");
    }
    EXPECT_EQ(served.load(), servedBefore) << "no request reaches a server that failed the checks";
}

}  // namespace
}  // namespace qn::guest
