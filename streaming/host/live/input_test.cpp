// Players' controllers, mouse and keys through the input port of a running host.
#include "live_host.h"
#include "streaming/host/host_sockets.h"
#include "streaming/host/test_support/input_test_display.h"
#include "streaming/host/uinput_pad_bus.h"
#include "streaming/net/input_messages.h"
#include "streaming/net/pad_report.h"

namespace qn::host::live {
namespace {

// Told once per address for each kind of input it sent.
const std::string kBlockedPad = "Blocked controller input from 127.0.0.2: not a paired device streaming on this network.";
const std::string kBlockedKeys =
    "Blocked mouse/keyboard input from 127.0.0.2: not a paired device streaming on this network.";

// Sends one datagram to the input port from a socket opened on the address `from`, which is the
// address the host judges the input by. The ASSERT returns from this helper only, so the calling
// test carries on after a failure here.
void sendInput(const char* from, const void* data, size_t size) {
    platform::Socket socket = loopbackSocket(SOCK_DGRAM, from, 0);
    ASSERT_TRUE(socket.valid());
    // Success means only that the datagram was sent, not that the host has handled it, so callers
    // wait for an effect before they check counts.
    EXPECT_TRUE(platform::sendTo(socket, data, size, {"127.0.0.1", kInputPort}));
}

void sendPad(const char* from, uint8_t seat, uint32_t buttons) {
    uint8_t report[net::kPadReportSize];
    net::writePadReport(seat, net::PadReport{buttons}, report);
    sendInput(from, report, sizeof report);
}

void sendKey(const char* from, uint8_t key, bool down) {
    const auto event = net::makeKeyEvent({down, key});
    sendInput(from, event.data(), event.size());
}

TEST_F(LiveHost, WithoutUinputHostingGoesOnWithoutPads) {
    // This path does not exist, so the pad bus fails to open even on a machine where uinput works.
    setPadBusMaker([] { return std::make_unique<UinputPadBus>(std::vector<std::string>{"/nonexistent/uinput"}); });
    ASSERT_NO_FATAL_FAILURE(startHost());
    const std::vector<std::string> lines = recorder.statuses();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "Virtual controllers are unavailable (/dev/uinput is missing or not writable), so players' controllers "
              "cannot reach games yet. Video can still stream. Set up uinput (Help > Firewall and permissions), then "
              "host again.");
    // `rfind` with position 0 tests for a prefix, as the rest of the line varies with the machine.
    EXPECT_EQ(lines[1].rfind("Hosting at ", 0), 0u) << lines[1];
    EXPECT_TRUE(isHosting());
}

TEST_F(LiveHost, PlayersInputReachesPadsAndDesktopOnlyFromTheirStream) {
    // The desktop is the test's own X server, set up before anything of the host talks to X.
    test::PrivateXServer& x = test::PrivateXServer::instance();
    std::unique_ptr<test::InputWindow> window;
    // Without an X server the window stays null: the pad checks still run, and the test is skipped
    // only where the keys are read.
    if (x.running()) window = std::make_unique<test::InputWindow>();

    ASSERT_NO_FATAL_FAILURE(startHost());
    {
        // Writing `paired` directly stands in for the pairing requests. The scope lets go of
        // stateMutex before the stream request, so the host's threads can take it.
        std::shared_ptr<Host> host = runningHostRecord();
        qn::MutexLock lock(host->stateMutex);
        host->paired["d1"] = "Phone";
    }
    const std::string started = exchange(post("/quarn/v1/stream/start", R"({"deviceId":"d1"})"));
    ASSERT_EQ(started.rfind("HTTP/1.1 200 OK", 0), 0u) << started;
    ASSERT_TRUE(recorder.waitFor("Virtual Xbox pad ready for Player 2."));

    // Someone else on the network names seat 2.
    sendPad("127.0.0.2", 2, net::kPadA);
    // Waiting for the refusal shows that the stranger's report has been dealt with before the
    // player's own is sent.
    ASSERT_TRUE(recorder.waitFor(kBlockedPad));
    sendPad("127.0.0.1", 2, net::kPadB);
    ASSERT_TRUE(pads->waitFor([](const auto& p) {
        return p.size() == 1 && p.begin()->second.buttons == platform::kXboxB;
    }));
    // One report, the player's B: had the stranger's A been let through, the count would be 2.
    EXPECT_EQ(pads->reportCount(), 1u);

    // B from the other address would come first: it never does.
    sendKey("127.0.0.2", 66, true);
    sendKey("127.0.0.2", 66, false);
    sendKey("127.0.0.1", 65, true);
    sendKey("127.0.0.1", 65, false);
    // The skip returns from the test, so the counts of blocked lines below are checked only with
    // an X server.
    if (!window || !window->open()) GTEST_SKIP() << "no X server for the keys: " << x.why();
    EXPECT_EQ(window->events(2), (std::vector<std::string>{"down a", "up a"}));
    EXPECT_EQ(recorder.count(kBlockedPad), 1u);
    // Two key datagrams were refused, 66 down and 66 up, yet one line is posted.
    EXPECT_EQ(recorder.count(kBlockedKeys), 1u);
}

}  // namespace
}  // namespace qn::host::live
