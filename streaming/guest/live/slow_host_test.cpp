// The program as a guest against a host that answers one byte every 2.5 s: each byte comes well
// within the time-out for silence, so only the request's own deadline ends the wait, and a
// request to end the program (SIGTERM, as Ctrl+C sends SIGINT) ends it while it waits, with and
// without its window, before that deadline could.
#include "foundation/paths.h"
#include "streaming/guest/http_client.h"
#include "streaming/guest/test_support/guest_live.h"
#include "streaming/guest/test_support/test_servers.h"
#include "testing/eventually.h"

namespace qn::host::live {
namespace {

const char* const kAsking = "Asking the host to pair\u2026";

// A stand-in on the host's port that takes a request and answers it one byte every 2.5 s.
class TricklingHost {
public:
    TricklingHost()
        : server_([](platform::Socket& s) {
              test::readUntil(s, "\r\n\r\n");
              const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"ok\":true}";
              for (const char c : answer) {
                  test::readUntil(s, "never", 2500);  // the pause; ends early when the test tears down
                  if (!platform::sendAll(s, &c, 1)) return;
              }
          }, guest::kHostPort) {}
    bool valid() const { return server_.valid(); }

private:
    test::RawServer server_;
};

class GuestSlowHost : public LiveGuest {
protected:
    std::string guestLog() {
        std::string text;
        readFile(guestData.file("quarn-guest.log"), text);
        return text;
    }
};

TEST_F(GuestSlowHost, ARequestEndsAtItsDeadline) {
    TricklingHost host;
    ASSERT_TRUE(host.valid());
    const auto guest = startProgram("127.0.0.1", {});
    ASSERT_TRUE(guest->started());
    // The pairing request ends after 10 s; before, the guest waited as long as bytes kept coming.
    const std::optional<int> exitCode = guest->wait(std::chrono::seconds(40));
    const std::string said = printed();
    ASSERT_TRUE(exitCode) << said;
    EXPECT_EQ(*exitCode, 1) << said;
    EXPECT_NE(said.find(std::string(kAsking) + "\n"), std::string::npos) << said;
    EXPECT_NE(said.find("Host did not answer on port 28765. Is Quarn open to the Streaming tab, and is the host "
                        "firewall allowing it?\n"),
              std::string::npos)
        << said;
}

TEST_F(GuestSlowHost, TerminationEndsAWaitingGuestWithAndWithoutItsWindow) {
    ASSERT_TRUE(screen.running()) << screen.why();
    struct Case {
        const char* what;
        bool window;
    };
    for (const Case& c : {Case{"headless", false}, Case{"window", true}}) {
        TricklingHost host;
        ASSERT_TRUE(host.valid());
        std::remove(guestData.file("quarn-guest.log").c_str());
        const auto guest =
            c.window ? std::make_unique<Child>(std::vector<std::string>{QUARN_EXECUTABLE, "--guest", "--join",
                                                                        "127.0.0.1", "--log"},
                                               std::vector<std::string>{"QUARN_DATA_DIR=" + guestData.path(),
                                                                        "SDL_AUDIODRIVER=dummy"},
                                               guestData.file("output.txt"))
                     : startProgram("127.0.0.1", {});
        ASSERT_TRUE(guest->started()) << c.what;
        ASSERT_TRUE(test::eventually([&] { return guestLog().find(kAsking) != std::string::npos; }))
            << c.what << ": " << printed() << guestLog();
        guest->terminate();
        // The termination ends it, not the request's deadline (after which the guest would say that
        // the host did not answer): the order of the two is checked, not how long the end took.
        const std::optional<int> exitCode = guest->wait(std::chrono::seconds(60));
        const std::string said = printed() + guestLog();
        EXPECT_TRUE(exitCode) << c.what << ": " << said;
        EXPECT_EQ(said.find("Host did not answer"), std::string::npos) << c.what << ": " << said;
    }
}

}  // namespace
}  // namespace qn::host::live
