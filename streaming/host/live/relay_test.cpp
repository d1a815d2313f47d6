// Remote co-op on its real port 8787 with stand-ins for the network connector: shell scripts that
// print an address and wait, exit early, or stay silent.
#include <gtest/gtest.h>

#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "foundation/settings.h"
#include "streaming/host/host_sockets.h"
#include "streaming/host/live/live_host.h"
#include "streaming/host/relay/relay_record.h"
#include "streaming/host/relay/relay_control.h"
#include "streaming/host/test_support/relay_test_support.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"

namespace qn::host::live {
namespace {

using nlohmann::json;

// The real relay is run here against a shell script in the connector's place. The script leaves
// its process id and arguments in the test's folder, so a test can check what was launched and
// whether it has ended.
class LiveRelay : public LiveHost {
protected:
    void TearDown() override {
        // The base teardown runs first. The connector path and the relay clock belong to the whole
        // process, so without the two lines after it the next test would inherit them.
        LiveHost::TearDown();
        Settings::instance().remove("Streaming.CloudflaredPath");
        setRelayClock(systemRelayClock());
    }

    // A connector stand-in that notes its process id and arguments, then runs `body`.
    void useConnector(const std::string& body) {
        const std::string path = folder.file("cloudflared");
        // The notes are written before `body` runs, so once the host reacts to the script's output
        // they can be read. `$$` is the shell's own id, and a body that ends in `exec sleep 600`
        // keeps that id, so it still names the process to watch.
        test::writeTestFile(path, "#!/bin/sh\necho $$ > '" + folder.file("pid") + "'\necho \"$@\" > '" +
                                      folder.file("args") + "'\n" + body);
        ::chmod(path.c_str(), 0755);
        Settings::instance().set("Streaming.CloudflaredPath", path);
    }
    // Gives the first line only, and an empty string when the file is not there. connectorGone
    // passes that to std::stoi, which throws on empty text, so ask only after the script has
    // started.
    std::string noted(const std::string& name) {
        std::ifstream file(folder.file(name));
        std::string line;
        std::getline(file, line);
        return line;
    }
    // The connector stand-in has ended and was collected: no process, not even a zombie.
    bool connectorGone() {
        const pid_t pid = std::stoi(noted("pid"));
        // Signal 0 delivers nothing and only asks whether the process exists. An ended process
        // that nobody has waited for still counts as existing, so ESRCH proves it was collected
        // too.
        return ::kill(pid, 0) == -1 && errno == ESRCH;
    }
    // startRelay is expected to return true even in tests where the start fails later, because
    // such failures arrive as status text. The checks are EXPECT, since ASSERT cannot be used in a
    // function that returns a value.
    std::string startAndWaitFor(const std::string& status) {
        std::string error;
        EXPECT_TRUE(startRelay(error)) << error;
        EXPECT_TRUE(recorder.waitFor(status)) << status;
        return relayStatus().inviteLine;
    }

    test::TempDir folder{"quarn-connector"};
};

const char* const kReady =
    "Send the invite line to your friends. Up to 7 can join with it. Leave Quarn open; when they join, launch the "
    "game.";

TEST_F(LiveRelay, AnAddressFromTheConnectorMakesTheInvite) {
    std::string error;
    // Without a host the refusal comes at once, through the return value and `error`, not as a
    // status.
    EXPECT_FALSE(startRelay(error));
    EXPECT_EQ(error, "Start hosting first.");
    ASSERT_NO_FATAL_FAILURE(startHost());
    // The address stands inside a banner line between bars and spaces, and the invite must contain
    // the bare URL.
    useConnector("echo 'INF | Your quick Tunnel has been created! Visit it at:'\n"
                 "echo 'INF |  https://abc-def.trycloudflare.com  |'\nexec sleep 600\n");
    const std::string line = startAndWaitFor(kReady);
    EXPECT_TRUE(recorder.waitFor("Opening an outbound path your friends can reach..."));
    EXPECT_EQ(noted("args"), "tunnel --url http://127.0.0.1:8787 --no-autoupdate");
    // The test cannot know the code, so it checks the length and the text around it: "QUARN1 "
    // fills positions 0 to 6, the six-character code 7 to 12, and the rest starts at 13.
    ASSERT_EQ(line.size(), std::string("QUARN1 ABCDEF https://abc-def.trycloudflare.com").size()) << line;
    EXPECT_EQ(line.substr(0, 7), "QUARN1 ");
    EXPECT_EQ(line.substr(13), " https://abc-def.trycloudflare.com");
    const RelayStatus status = relayStatus();
    EXPECT_TRUE(status.active);
    EXPECT_FALSE(status.starting);
    EXPECT_EQ(status.statusText, kReady);

    // The code works on the relay's own port, as a guest on this PC joins.
    httplib::Client http("127.0.0.1", kRelayPort);
    auto redeemed = http.Post("/v1/session/redeem-invite", {{"Authorization", "Bearer x"}},
                              json{{"inviteCode", line.substr(7, 6)}}.dump(), "application/json");
    ASSERT_TRUE(redeemed);
    ASSERT_EQ(redeemed->status, 200);
    const std::string sessionId = json::parse(redeemed->body)["session"]["sessionId"];
    relay_test::RawGuest guest;
    ASSERT_TRUE(guest.join(kRelayPort, sessionId, "far-away"));
    guest.hello("far-away", {{"deviceName", "Kim"}});
    EXPECT_EQ(guest.nextJson()["seat"], 2);
    EXPECT_TRUE(recorder.waitFor("Kim joined as Player 2 over remote co-op. Launch the game."));
    const json ping = guest.nextJson(false);  // the host loop pings every second
    EXPECT_EQ(ping["type"], "ping");
    EXPECT_EQ(relayStatus().guestCount, 1);

    // The second start must keep the same line, or an invite already sent to friends would stop
    // matching.
    EXPECT_TRUE(startRelay(error));  // running already: nothing changes
    EXPECT_EQ(relayStatus().inviteLine, line);

    stopRelay();
    EXPECT_TRUE(recorder.waitFor("Remote co-op ended."));
    EXPECT_TRUE(connectorGone());
    EXPECT_FALSE(relayStatus().active);
    EXPECT_TRUE(guest.closedByRelay());  // pings may come first
    ASSERT_EQ(players().size(), 1u);  // this PC alone
    platform::Socket again = openTcpListener(kRelayPort);
    EXPECT_TRUE(again.valid());  // the port is free for the next start
}

TEST_F(LiveRelay, AConnectorThatExitsEndsTheStartWithItsLastWords) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    std::string said;
    // Rebuilds what the script prints. Ten lines of 31 characters, thirty of 32 and a last one of
    // 28 make 1298, so the 400 characters kept start at 898, in the middle of the line for 28.
    for (int i = 0; i < 40; ++i) said += "connector line " + std::to_string(i) + " of the output\n";
    said += "failed to reach the network\n";
    useConnector("i=0\nwhile [ $i -lt 40 ]; do echo \"connector line $i of the output\"; i=$((i+1)); done\n"
                 "echo 'failed to reach the network'\nexit 1\n");
    const std::string line = startAndWaitFor("The outbound path closed. " + said.substr(said.size() - 400));
    EXPECT_EQ(line, "");
    EXPECT_FALSE(relayStatus().starting);
    // Nothing has called stopRelay yet, so the failed start itself must have collected the
    // process.
    EXPECT_TRUE(connectorGone());
}

TEST_F(LiveRelay, ASilentConnectorTimesOutAndDiesWithTheHost) {
    std::atomic<int64_t> now{1000};
    // Each sleep moves the clock on by the full time asked for but really takes about a
    // millisecond, so the 45-second limit passes quickly. `now` is atomic because the relay
    // advances it while the test waits on its own thread.
    setRelayClock({[&] { return now.load(); },
                   [&](int ms) {
                       now += ms;
                       std::this_thread::sleep_for(std::chrono::milliseconds(1));
                   }});
    ASSERT_NO_FATAL_FAILURE(startHost());
    useConnector("exec sleep 600\n");
    EXPECT_EQ(startAndWaitFor("Timed out opening an outbound path."), "");
    EXPECT_GE(now.load(), 1000 + 45000);
    EXPECT_FALSE(connectorGone());  // still there until remote co-op ends
    // This stops the host, not just the relay, and must take the connector along.
    stop();
    EXPECT_TRUE(recorder.waitFor("Remote co-op ended."));
    EXPECT_TRUE(connectorGone());
}

TEST_F(LiveRelay, GuessingBeforeTheInviteExistsStillWithdrawsIt) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    // The connector gives its address only once the guessing is over.
    useConnector("while [ ! -e '" + folder.file("go") + "' ]; do sleep 0.02; done\n"
                 "echo 'https://abc-def.trycloudflare.com'\nexec sleep 600\n");
    // The guesses follow directly, so the relay must already answer on its port while the address
    // is still awaited.
    startAndWaitFor("Opening an outbound path your friends can reach...");
    httplib::Client http("127.0.0.1", kRelayPort);
    for (int i = 0; i < kMaxWrongCodes; ++i) {
        auto answer = http.Post("/v1/session/redeem-invite",
                                {{"Authorization", "Bearer x"}, {"Cf-Connecting-IP", "192.0.2." + std::to_string(i)}},
                                R"({"inviteCode":"AAAAAA"})", "application/json");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 404);
    }
    test::writeTestFile(folder.file("go"), "");
    EXPECT_TRUE(recorder.waitFor(kInviteWithdrawnText, 2));  // when withdrawn, and when the start ends
    // The address did arrive after the guessing, yet it must not produce an invite.
    EXPECT_EQ(relayStatus().inviteLine, "");
}

TEST_F(LiveRelay, StartFailuresAreExplained) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    {
        // Neither a usable configured program nor one on the search path.
        test::writeTestFile(folder.file("not-a-program"), "text");
        Settings::instance().set("Streaming.CloudflaredPath", folder.file("not-a-program"));
        test::ScopedEnvironment path("PATH", folder.path());
        startAndWaitFor("The network connector (cloudflared) is not installed. Install it or set "
                        "Streaming.CloudflaredPath, then start remote co-op again.");
    }
    // Ends the failed attempt, so that the next startRelay is a new start and port 8787 can be
    // taken by the test.
    stopRelay();
    platform::Socket taken = openTcpListener(kRelayPort);
    ASSERT_TRUE(taken.valid());
    // The setting still names the plain text file. On a machine without the connector this status
    // appears only if the port is tried before the program is looked up.
    startAndWaitFor("Could not open port 8787 for the relay. Is another remote co-op session running?");
}

}  // namespace
}  // namespace qn::host::live
