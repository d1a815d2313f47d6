// The Streaming tab in headless frames over a real host: starting and failing to start, pairing
// requests arriving from the host's threads, the Players panel acting on the seats and the Remote
// co-op panel following the relay with a stand-in connector.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app/ui/cover_size.h"
#include "streaming/host/host_sockets.h"
#include "streaming/host/test_support/relay_test_support.h"
#include "streaming/host/stream_limits.h"
#include "streaming/host/tab/live/tab_host_fixture.h"
#include "streaming/host/tab/remote_coop_panel.h"
#include "streaming/host/tab/test_support/streaming_tab_frames.h"
#include "streaming/net/input_messages.h"
#include "testing/eventually.h"
#include "testing/lan_machine.h"
#include "testing/scoped_environment.h"
#include "testing/ui/task_waits.h"

namespace qn {
namespace {

const char* const kStarted = "Hosting started. Ports 28765 to 28770 must be allowed through the firewall.";
const char* const kReady =
    "Send the invite line to your friends. Up to 7 can join with it. Leave Quarn open; when they join, launch the "
    "game.";

class LiveStreamingTab : public test::StreamingTabFrames {
protected:
    void startHosting() {
        frame();
        click(hostColumn(), {"Start Hosting"});
        ASSERT_TRUE(state().hosting);
        ASSERT_TRUE(host::isHosting());
    }
    // The activity lines without their times, newest first.
    std::vector<std::string> activity() {
        std::vector<std::string> lines;
        for (const std::string& line : state().activity) lines.push_back(line.substr(10));
        return lines;
    }
    bool logged(const std::string& text) {
        const std::vector<std::string> lines = activity();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    // Frames until the condition on the tab holds (the host's news arrives through the queue).
    bool framesUntil(const std::function<bool()>& condition) {
        return test::stepsUntil([&] { frame(); }, condition);
    }
    ImGuiID seatCombo(const std::string& deviceId) {
        return ImHashStr("##seat", 0, ImHashStr(deviceId.c_str(), 0, idIn(hostColumn(), {"seats"})));
    }
    int seatOf(const std::string& deviceId) {
        for (const host::Player& player : host::players()) {
            if (player.deviceId == deviceId) return player.seat;
        }
        return 0;
    }
    // Pairs and seats devices as a phone ("companion") or a computer.
    void joinDevices(const std::vector<std::pair<std::string, std::string>>& devices) {
        for (const auto& [id, kind] : devices) {
            test::askToPair(id, id + " name");
            host::approvePairing(id);
            test::joinSession(id, kind);
        }
    }

    // The host streams no picture here: a "Sending" line that comes and goes with the screen's changes
    // would move the controls between a click's aim and its press.
    test::ScopedEnvironment noDisplay{"DISPLAY", std::nullopt};
    test::HostStandIns standIns;
};

TEST_F(LiveStreamingTab, StartingPassesTheStoredLimitsAndStoppingEndsTheHost) {
    Settings::instance().set("Streaming.BitrateMbps", 16);
    Settings::instance().set("Streaming.MaxHeight", 720);
    startHosting();
    EXPECT_EQ(host::targetBitrate.load(), 16000000) << "stored values are passed as they are";
    EXPECT_EQ(host::maxPictureHeight.load(), 720);
    // The host's own line was posted during the start and reached the log a frame later, above.
    const std::vector<std::string> lines = activity();
    const auto started = std::find(lines.begin(), lines.end(), kStarted);
    const auto hostsAt = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("Hosting at ", 0) == 0;
    });
    ASSERT_NE(started, lines.end());
    ASSERT_NE(hostsAt, lines.end());
    EXPECT_LT(hostsAt, started);
    const std::string text = frame();
    EXPECT_TRUE(has(text, "Stop Hosting"));
    EXPECT_TRUE(has(text, "Nobody has joined yet.")) << text;
    EXPECT_TRUE(has(text, "Start Remote Co-op"));

    click(hostColumn(), {"Stop Hosting"});
    EXPECT_FALSE(host::isHosting());
    EXPECT_FALSE(state().hosting);
    EXPECT_TRUE(logged("Hosting stopped."));
    EXPECT_FALSE(has(frame(), "Nobody has joined yet."));
}

TEST_F(LiveStreamingTab, AFailedStartShowsOneBoxAndLogsNothing) {
    struct Case {
        const char* what;
        std::function<void()> block;
        std::string reason;
    };
    platform::Socket held;
    std::string error;
    // Without virtual controllers the host warns before it opens its ports: a failed start's warning.
    host::PadBusScript noUinput;
    noUinput.open = host::PadResult::kBusNotFound;
    noUinput.openWhy = "no uinput";
    standIns.pads = std::make_shared<host::PadRecording>(noUinput);
    const Case cases[] = {
        {"a port is held", [&] { held = host::openTcpListener(host::kHttpPort); },
         "Could not open Quarn ports 28765-28770. Another Quarn host may already be running."},
        {"a host runs already", [&] {
             held.close();
             ASSERT_TRUE(host::start({}, error)) << error;
         },
         "Already hosting."},
    };
    for (const Case& c : cases) {
        c.block();
        frame();
        click(hostColumn(), {"Start Hosting"});
        frame();
        ASSERT_EQ(ui::queuedMessages().size(), 1u) << c.what;
        EXPECT_EQ(ui::queuedMessages().front().title, "Could not start hosting");
        EXPECT_EQ(ui::queuedMessages().front().body, c.reason);
        EXPECT_FALSE(state().hosting);
        frame();
        EXPECT_TRUE(state().activity.empty()) << c.what << ": " << state().activity.front();
        clearMessages();
    }
}

TEST_F(LiveStreamingTab, PairingRequestsArePairedIgnoredAndForgotten) {
    startHosting();
    test::askToPair("dev-a", "Kitchen tablet");
    test::askToPair("dev-b", "Sam's phone");
    // One frame: the requests are logged and the copies refreshed in it.
    std::string text = frame();
    EXPECT_TRUE(logged("Kitchen tablet wants to pair."));
    EXPECT_TRUE(logged("Sam's phone wants to pair."));
    ASSERT_EQ(state().pendingRequests.size(), 2u);
    EXPECT_TRUE(has(text, "Pairing requests")) << text;
    // A name is anyone's to take: the address that asked stands beside it.
    EXPECT_TRUE(has(text, "Kitchen tablet (127.0.0.1) [ Pair ] [ Ignore ]")) << text;

    click(hostColumn(), {"dev-b", "Ignore"});
    EXPECT_EQ(host::pendingPairRequests().size(), 1u);
    click(hostColumn(), {"dev-a", "Pair"});
    EXPECT_TRUE(logged("Paired with Kitchen tablet."));
    ASSERT_EQ(host::pairedDevices().size(), 1u);
    text = frame();
    EXPECT_FALSE(has(text, "Pairing requests"));
    EXPECT_TRUE(has(text, "Paired devices (1)")) << text;

    click(hostColumn(), {"pairedlist"});
    click(hostColumn(), {"pairedlist", "dev-a", "Forget"});
    EXPECT_TRUE(host::pairedDevices().empty());
    EXPECT_TRUE(host::loadPairedDevices().empty()) << "the file follows";
    EXPECT_FALSE(has(frame(), "Paired devices"));

    // Buttons of a request that went away meanwhile change nothing.
    test::askToPair("dev-c", "Den");
    frame();
    host::dismissPairRequest("dev-c");
    click(hostColumn(), {"dev-c", "Pair"});
    EXPECT_TRUE(host::pairedDevices().empty());

    // Pair pairs the request as its row showed it: one cancelled and made anew between the press
    // and the release is shown again, not paired.
    test::askToPair("dev-d", "Den");
    frame();
    ui::pointMouseAt(hostColumn(), idIn(hostColumn(), {"dev-d", "Pair"}), [this] {
        frame();
        return frame();
    });
    ImGui::GetIO().MouseDown[0] = true;
    frame();
    test::postToHost("/quarn/v1/pair/cancel", R"({"deviceId":"dev-d"})");
    test::askToPair("dev-d", "Den");
    ImGui::GetIO().MouseDown[0] = false;
    frame();
    ui::moveMouseAway();
    EXPECT_TRUE(host::pairedDevices().empty());
    EXPECT_TRUE(has(frame(), "Den (127.0.0.1) [ Pair ] [ Ignore ]"));
    click(hostColumn(), {"dev-d", "Pair"});
    ASSERT_EQ(host::pairedDevices().size(), 1u);
    EXPECT_TRUE(logged("Paired with Den."));
}

// Found with key 156 from a streaming device on the network: every press started another touch
// keyboard (200 presses, 200 programs, a descriptor each). One runs at a time; a press while it
// runs does nothing, and once it ended the next press opens it again.
TEST_F(LiveStreamingTab, ADevicesTouchKeyboardKeyOpensOneKeyboardAtATime) {
    test::LanMachine lan;
    if (!lan.ready()) GTEST_SKIP() << "No second machine on a network of the test's own: " << lan.failure();
    // The touch keyboard: a stand-in that notes its process number and stays open.
    test::TempDir programs("quarn-onboard");
    const std::string started = programs.file("started");
    test::writeTestFile(programs.file("onboard"), "#!/bin/sh\necho $$ >> '" + started + "'\nexec sleep 600\n");
    ::chmod(programs.file("onboard").c_str(), 0755);
    const char* path = std::getenv("PATH");
    test::ScopedEnvironment onPath{"PATH", programs.path() + ":" + (path ? path : "/usr/bin:/bin")};
    const auto starts = [&] {
        std::vector<int> pids;
        std::ifstream in(started);
        for (int pid = 0; in >> pid;) pids.push_back(pid);
        return pids;
    };

    startHosting();
    {
        std::shared_ptr<host::Host> running = host::live::runningHostRecord();
        qn::MutexLock lock(running->stateMutex);
        running->paired["tv"] = "TV";
    }
    platform::Socket http(lan.connectToThisPc(test::LanMachine::kAddress, host::kHttpPort));
    const std::string request = host::live::post("/quarn/v1/stream/start", R"({"deviceId":"tv"})");
    platform::sendAll(http, request.data(), request.size());
    ASSERT_EQ(host::live::readToEnd(http).rfind("HTTP/1.1 200", 0), 0u);
    platform::Socket keys(lan.socket(SOCK_DGRAM, test::LanMachine::kAddress));
    const auto press = [&](uint8_t key) {
        for (const bool down : {true, false}) {
            const auto event = net::makeKeyEvent({down, key});
            platform::sendTo(keys, event.data(), event.size(), {test::LanMachine::kThisPc, host::kInputPort});
        }
    };
    // Keys after the others as marks: once the covers changed size, every key before was taken.
    const auto pressThenMark = [&](int times) {
        const double width = ui::coverWidth();
        for (int i = 0; i < times; ++i) press(156);
        press(width < 200 ? 155 : 154);
        return framesUntil([&] { return ui::coverWidth() != width; });
    };

    ASSERT_TRUE(pressThenMark(200));
    ASSERT_TRUE(test::eventually([&] { return !starts().empty(); }));
    ASSERT_TRUE(pressThenMark(1));  // a press while it runs
    EXPECT_EQ(starts().size(), 1u);

    // Closed by the user: the next press opens it again.
    const int first = starts()[0];
    ASSERT_EQ(::kill(first, SIGTERM), 0);
    ASSERT_TRUE(test::eventually([&] { return ::kill(first, 0) != 0; }));
    ASSERT_TRUE(pressThenMark(1));
    ASSERT_TRUE(test::eventually([&] { return starts().size() == 2; }));
    ::kill(starts()[1], SIGTERM);
}

TEST_F(LiveStreamingTab, ThePlayersPanelMovesChoosesAndRemovesPlayers) {
    startHosting();
    joinDevices({{"dev-a", "companion"}, {"dev-b", "computerGuest"}});
    std::string text = frame();
    EXPECT_TRUE(has(text, "| This PC |")) << text;
    ASSERT_EQ(state().players.size(), 3u);
    ASSERT_EQ(seatOf("dev-a"), 2);
    ASSERT_EQ(seatOf("dev-b"), 3);

    // Picking the seat shown asks the host nothing, so no change notice asks for a refresh.
    state().lastRefresh = now - 1.0;
    pick(hostColumn(), seatCombo("dev-a"), {"Player 2"});
    EXPECT_EQ(state().lastRefresh, now - 1.0);
    EXPECT_EQ(seatOf("dev-a"), 2);

    // Another seat swaps with whoever held it; the change notice refreshes the copies.
    pick(hostColumn(), seatCombo("dev-a"), {"Player 3"});
    EXPECT_EQ(seatOf("dev-a"), 3);
    EXPECT_EQ(seatOf("dev-b"), 2);
    EXPECT_EQ(state().lastRefresh, now);
    EXPECT_TRUE(has(frame(), "{ Player 3 } | dev-a name | Phone | [ Remove ]"));

    // A device as Player 1: this PC leaves the session.
    pick(hostColumn(), idIn(hostColumn(), {"Player 1"}), {"dev-b", "dev-b name"});
    EXPECT_EQ(host::hostPlayerId(), "dev-b");
    EXPECT_EQ(seatOf("dev-b"), 1);
    EXPECT_EQ(seatOf("host-local"), 0);
    text = frame();
    EXPECT_TRUE(has(text, "{ dev-b name } Player 1")) << text;
    // ... and back.
    pick(hostColumn(), idIn(hostColumn(), {"Player 1"}), {"This PC"});
    EXPECT_EQ(host::hostPlayerId(), "host-local");
    EXPECT_EQ(seatOf("host-local"), 1);

    click(hostColumn(), ImHashStr("Remove", 0, ImHashStr("dev-a", 0, idIn(hostColumn(), {"seats"}))));
    EXPECT_EQ(seatOf("dev-a"), 0);
    EXPECT_EQ(host::pairedDevices().size(), 2u) << "a removed player stays paired";
    EXPECT_FALSE(has(frame(), "dev-a name | Phone"));
}

class LiveRemoteCoop : public LiveStreamingTab {
protected:
    test::TempDir folder{"quarn-connector"};
};

TEST_F(LiveRemoteCoop, TheViewsFollowTheRelay) {
    startHosting();
    // A connector that gives its address only when the test says so.
    test::useConnector(folder, "while [ ! -f '" + folder.file("go") +
                                   "' ]; do sleep 0.05; done\necho 'INF |  https://calm-river.trycloudflare.com  |'\n"
                                   "exec sleep 600\n");
    std::string text = click(hostColumn(), {"Start Remote Co-op"});
    ASSERT_TRUE(host::relayStatus().active);
    EXPECT_TRUE(has(text, "[ Cancel ]")) << text;
    EXPECT_FALSE(has(text, "} [ Copy ]")) << "no invite line to copy before the tunnel answers";
    ASSERT_TRUE(framesUntil([&] { return logged("Opening an outbound path your friends can reach..."); }));
    EXPECT_TRUE(has(frame(), "Opening an outbound path your friends can reach..."));

    test::writeTestFile(folder.file("go"), "");
    ASSERT_TRUE(framesUntil([&] { return logged(kReady); }));
    const std::string invite = host::relayStatus().inviteLine;
    ASSERT_FALSE(invite.empty());
    text = frame();
    EXPECT_TRUE(has(text, kReady));
    EXPECT_TRUE(has(text, "{ " + invite + " } [ Copy ]")) << text;
    EXPECT_TRUE(has(text, "[ End Remote Co-op ]"));
    EXPECT_FALSE(has(text, "connected")) << "nobody joined yet";

    click(hostColumn(), {"Copy"});
    click(hostColumn(), {"Copy"});
    EXPECT_EQ(test::clipboardText, invite);
    const std::vector<std::string> lines = activity();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Invite copied. Send it to your friends (up to 7)."), 2);

    // A friend joins through the relay on this PC.
    httplib::Client http("127.0.0.1", host::kRelayPort);
    auto redeemed = http.Post("/v1/session/redeem-invite", {{"Authorization", "Bearer x"}},
                              nlohmann::json{{"inviteCode", invite.substr(7, 6)}}.dump(), "application/json");
    ASSERT_TRUE(redeemed);
    ASSERT_EQ(redeemed->status, 200) << redeemed->body;
    const std::string sessionId = nlohmann::json::parse(redeemed->body)["session"]["sessionId"];
    host::relay_test::RawGuest guest;
    ASSERT_TRUE(guest.join(host::kRelayPort, sessionId, "far-away"));
    guest.hello("far-away", {{"deviceName", "Kim"}});
    // Everything the join changes is on the page before the next click: the count, the relay's
    // line about the new player and the player's row.
    ASSERT_TRUE(framesUntil([&] {
        return has(frame(), "1 friend connected") &&
               logged("Kim joined as Player 2 over remote co-op. Launch the game.") &&
               std::any_of(state().players.begin(), state().players.end(),
                           [](const host::Player& player) { return player.deviceId == "far-away"; });
    }));
    EXPECT_EQ(friendsConnectedText(12), "12 friends connected");

    click(hostColumn(), {"End Remote Co-op"});
    EXPECT_FALSE(host::relayStatus().active);
    EXPECT_TRUE(framesUntil([&] { return logged("Remote co-op ended."); }));
    EXPECT_TRUE(has(frame(), "Start Remote Co-op"));
}

TEST_F(LiveRemoteCoop, AFailedStartStaysUntilEndedAndCancelStopsAStart) {
    startHosting();
    test::useConnector(folder, "echo 'failed to reach the network'\nexit 1\n");
    click(hostColumn(), {"Start Remote Co-op"});
    ASSERT_TRUE(framesUntil([&] { return !host::relayStatus().starting; }));
    std::string text = frame();
    EXPECT_TRUE(has(text, "failed to reach the network")) << text;
    EXPECT_TRUE(has(text, "[ End Remote Co-op ]"));
    click(hostColumn(), {"End Remote Co-op"});
    EXPECT_FALSE(host::relayStatus().active);

    test::useConnector(folder, "exec sleep 600\n");
    click(hostColumn(), {"Start Remote Co-op"});
    EXPECT_TRUE(host::relayStatus().starting);
    click(hostColumn(), {"Cancel"});
    EXPECT_FALSE(host::relayStatus().active);
    EXPECT_TRUE(has(frame(), "Start Remote Co-op"));
}

TEST_F(LiveRemoteCoop, StartingWithoutAHostShowsTheRelaysReason) {
    startHosting();
    host::stop();  // ended elsewhere: the tab still shows hosting
    frame();
    click(hostColumn(), {"Start Remote Co-op"});
    ASSERT_EQ(ui::queuedMessages().size(), 1u);
    EXPECT_EQ(ui::queuedMessages().front().title, "Remote co-op");
    EXPECT_EQ(ui::queuedMessages().front().body, "Start hosting first.");
    EXPECT_TRUE(has(frame(), "Start Remote Co-op"));
}

}  // namespace
}  // namespace qn
