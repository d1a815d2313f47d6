// The program as a headless guest waiting for Pair, when the PC refuses it or the host stops
// answering: it ends within seconds and says which, rather than waiting out the five minutes of a
// pairing request.
#include <chrono>

#include "streaming/guest/http_client.h"
#include "streaming/guest/test_support/guest_live.h"
#include "streaming/guest/test_support/test_servers.h"

namespace qn::host::live {
namespace {

const char* const kRefused = "The host refused pairing.\n";
const char* const kStoppedAnswering = "The host stopped answering while waiting for Pair.\n";

// A stand-in on the host's port: the pairing request waits, and every status poll gets an answer
// that never ends (chunks of a blank, one every 200 ms, for at most 15 s).
class EndlessStatusHost {
public:
    EndlessStatusHost()
        : server_(
              [](platform::Socket& s) {
                  const std::string request = test::readUntil(s, "\r\n\r\n");
                  if (request.rfind("POST /quarn/v1/pair/request", 0) == 0) {
                      const std::string answer =
                          "HTTP/1.1 200 OK\r\nContent-Length: 31\r\n\r\n{\"ok\":true,\"status\":\"pending\"}";
                      platform::sendAll(s, answer.data(), answer.size());
                      return;
                  }
                  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
                  if (!platform::sendAll(s, head.data(), head.size())) return;
                  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
                  while (std::chrono::steady_clock::now() < until) {
                      const std::string chunk = "1\r\n \r\n";
                      if (!platform::sendAll(s, chunk.data(), chunk.size())) return;
                      if (!test::readUntil(s, "never", 200).empty()) return;  // the pause; the guest said more
                  }
              },
              guest::kHostPort) {}
    bool valid() const { return server_.valid(); }

private:
    test::RawServer server_;
};

class GuestPairingRefused : public LiveGuest {
protected:
    // The guest waits for Pair once the host heard its request.
    std::string waitForRequest() {
        EXPECT_TRUE(recorder.waitUntil([&] { return !pairRequested().empty(); }));
        return pairRequested();
    }
    // Ends with 1, having said `text`, within `limit`: far less than the minutes it would wait for
    // Pair (300 polls) had it not heard.
    void expectEnds(Child& guest, std::chrono::seconds limit, const std::string& text) {
        const std::optional<int> exitCode = guest.wait(limit);
        const std::string said = printed();
        ASSERT_TRUE(exitCode) << said;
        EXPECT_EQ(*exitCode, 1) << said;
        EXPECT_NE(said.find(text), std::string::npos) << said;
        EXPECT_EQ(said.find("Timed out waiting for the host to approve pairing."), std::string::npos) << said;
    }
};

TEST_F(GuestPairingRefused, ARefusalOnThePcEndsTheWaitAtOnce) {
    startHostNotingPairRequest();
    const auto guest = startProgram("127.0.0.1", {});
    ASSERT_TRUE(guest->started());
    const std::string id = waitForRequest();
    ASSERT_FALSE(id.empty()) << printed();
    dismissPairRequest(id);
    expectEnds(*guest, std::chrono::seconds(60), kRefused);
}

TEST_F(GuestPairingRefused, AHostThatStopsAnsweringEndsTheWait) {
    startHostNotingPairRequest();
    const auto guest = startProgram("127.0.0.1", {});
    ASSERT_TRUE(guest->started());
    ASSERT_FALSE(waitForRequest().empty()) << printed();
    stop();
    expectEnds(*guest, std::chrono::seconds(60), kStoppedAnswering);
}

TEST_F(GuestPairingRefused, StatusAnswersThatNeverEndAreNoAnswer) {
    EndlessStatusHost host;
    ASSERT_TRUE(host.valid());
    const auto guest = startProgram("127.0.0.1", {});
    ASSERT_TRUE(guest->started());
    // Two polls of 3 s each, and the second a second after the first.
    expectEnds(*guest, std::chrono::seconds(20), kStoppedAnswering);
}

}  // namespace
}  // namespace qn::host::live
