// The JSON interface's connections as raw bytes: exact answers, one request per connection, and
// what happens to requests that are cut, too big or too slow.
#include <chrono>
#include <cstdio>
#include <thread>

#include "live_host.h"
#include "streaming/host/host_sockets.h"
#include "streaming/host/host_record.h"
#include "streaming/host/json_answer.h"
#include "streaming/net/http_request.h"
#include "testing/thread_count.h"

#include <nlohmann/json.hpp>

namespace qn::host::live {
namespace {

TEST_F(LiveHost, AConflictAnswerIsExactlyTheseBytes) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    std::shared_ptr<Host> host = runningHostRecord();
    {
        qn::MutexLock lock(host->stateMutex);
        for (int i = 0; i < 8; ++i) host->paired["p" + std::to_string(i)] = "P";
    }
    for (int i = 0; i < 7; ++i) {
        std::string answer = exchange(post("/quarn/v1/session/join", R"({"deviceId":"p)" + std::to_string(i) + R"("})"));
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    }
    std::string body =
        R"({"error":"Session full (8 players: this PC + 7 devices). Another device can join only if the host picks it as Player 1 on the PC instead of the PC itself.","ok":false})";
    EXPECT_EQ(exchange(post("/quarn/v1/session/join", R"({"deviceId":"p7"})")),
              "HTTP/1.1 409 Conflict\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

TEST_F(LiveHost, KeepAliveRequestsAreAnsweredOnce) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    std::string one = "GET /quarn/v1/status HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\n\r\n";
    std::string answer = exchange(one + one);
    size_t first = answer.find("HTTP/1.1 ");
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(answer.find("HTTP/1.1 ", first + 1), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos);
}

TEST_F(LiveHost, CutBodiesAreRoutedAndBadRequestsClosedUnanswered) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    // The two silent peers wait out the 3 s together.
    std::string cutAnswer;
    std::string silentAnswer;
    std::thread cut([&] {
        platform::Socket socket = connectFrom("127.0.0.1", kHttpPort);
        std::string head = "POST /quarn/v1/pair/request HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"deviceId\":\"cut-1\"}";
        platform::sendAll(socket, head.data(), head.size());
        cutAnswer = readToEnd(socket);
    });
    std::thread silent([&] {
        platform::Socket socket = connectFrom("127.0.0.1", kHttpPort);
        std::string head = "GET /quarn/v1/status HTTP/1.1\r\nHost: x\r\n";
        platform::sendAll(socket, head.data(), head.size());
        silentAnswer = readToEnd(socket);
    });
    EXPECT_EQ(exchange("POST /quarn/v1/pair/request HTTP/1.1\r\nContent-Length: 70000\r\n\r\n{}"), "");
    EXPECT_EQ(exchange("POST /quarn/v1/pair/request HTTP/1.1\r\nContent-Length: -5\r\n\r\n{}"), "");
    cut.join();
    silent.join();
    EXPECT_EQ(cutAnswer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << cutAnswer;
    EXPECT_NE(cutAnswer.find(R"("status":"pending")"), std::string::npos) << cutAnswer;
    EXPECT_EQ(silentAnswer, "");
    ASSERT_EQ(pendingPairRequests().size(), 1u);
    EXPECT_EQ(pendingPairRequests()[0].deviceId, "cut-1");
}

TEST_F(LiveHost, StopEndsStalledRequestsAtOnceAndLeavesNoThread) {
    const size_t before = test::threadCount();
    ASSERT_NO_FATAL_FAILURE(startHost());
    std::shared_ptr<Host> host = runningHostRecord();
    // Every place taken: requests from this PC and from a second address, all cut short.
    std::vector<platform::Socket> held;
    std::string head = "GET /quarn/v1/sta";
    for (int i = 0; i < 32; ++i) {
        held.push_back(connectFrom(i < 30 ? "127.0.0.1" : "127.0.0.2", kHttpPort));
        platform::sendAll(held.back(), head.data(), head.size());
    }
    ASSERT_TRUE(waitForOpenConnections(*host, 32));
    const auto began = std::chrono::steady_clock::now();
    stop();
    const auto took = std::chrono::steady_clock::now() - began;
    std::printf("stopping with 32 requests cut short took %.0f ms\n",
                std::chrono::duration<double, std::milli>(took).count());
    // Before any of the requests would have given up its silence, and nothing left behind.
    EXPECT_LT(took, std::chrono::milliseconds(net::HttpLimits{}.receiveTimeoutMs));
    for (const platform::Socket& socket : held) EXPECT_EQ(readToEnd(socket), "");
    EXPECT_EQ(host->httpConnections.openCount(), 0u);
    EXPECT_EQ(test::threadCount(), before);
}

// An address that holds its share of requests still coming makes room from its own oldest; this
// PC's request is answered meanwhile, and the others still get their answer when they finish.
TEST_F(LiveHost, AnAddressAtItsShareMakesRoomByClosingItsOldestRequestStillComing) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    std::vector<platform::Socket> held;
    std::string head = "GET /quarn/v1/status HTTP/1.1\r\n";
    std::shared_ptr<Host> host = runningHostRecord();
    for (size_t i = 0; i <= kHttpConnectionShares.sending.perAddress; ++i) {
        held.push_back(connectFrom("127.0.0.2", kHttpPort));
        platform::sendAll(held.back(), head.data(), head.size());
        ASSERT_TRUE(waitForOpenConnections(*host, std::min<size_t>(i + 1, kHttpConnectionShares.sending.perAddress)));
    }
    EXPECT_EQ(readToEnd(held[0]), "");  // the oldest gave way, unanswered
    EXPECT_EQ(exchange("GET /quarn/v1/status HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 200 OK", 0), 0u);
    platform::sendAll(held[1], "\r\n", 2);
    EXPECT_EQ(readToEnd(held[1]).rfind("HTTP/1.1 200 OK", 0), 0u);
}

}  // namespace
}  // namespace qn::host::live
