// Hosting with the real program, as a new user meets it: Quarn on an X server of the test's own
// under a window manager (openbox), driven by the mouse and keys through XTest, its text read from
// what each frame drew, with a real player: the program as a headless guest on this machine, or
// devices asking to pair from another machine on a network of the test's own. The Streaming tab's
// Activity box stays readable while a player is in, at the window's first size and at its smallest;
// with "Hide IP addresses" on no address shows whole, in the streaming window that hosts or in the
// Streaming tab. These bind the streaming host's fixed ports, so they take turns with every test
// that does. Every step leaves a picture in the build folder's "artifacts" folder.
#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "app/test_support/quarn_on_screen.h"
#include "streaming/guest/identity.h"
#include "streaming/host/host_lifecycle.h"
#include "testing/lan_machine.h"
#include "testing/quarn_child.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

// The real program under a window manager on a screen of the Streaming tab's first window size.
class QuarnHosting : public test::QuarnOnScreen {
protected:
    explicit QuarnHosting(const std::string& name, bool reachable = false)
        : QuarnOnScreen(name, 1320, 840, reachable) {}
    void SetUp() override {
        QuarnOnScreen::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(startWindowManager());
    }
    // Waits until a line of the window holds the text.
    bool shows(const std::string& text) {
        return waitForText([&](const std::string& t) { return t.find(text) != std::string::npos; }, "hosting_waited.png");
    }
    // The Streaming tab's header, then its "Start Hosting".
    void startHosting() {
        const std::optional<test::Box> tab = findShown("Streaming");
        ASSERT_TRUE(tab.has_value()) << shownText();
        click(tab->centreX(), tab->centreY());
        const std::optional<test::Box> start = findShown("Start Hosting");
        ASSERT_TRUE(start.has_value()) << "the Streaming tab did not open:\n" << shownText();
        click(start->centreX(), start->centreY());
        ASSERT_TRUE(shows("Stop Hosting")) << output();
    }
};

class StreamingPortsQuarn : public QuarnHosting {
protected:
    StreamingPortsQuarn() : QuarnHosting("quarn-hosting") {}
    void TearDown() override {
        test::killQuarn(guest);
        QuarnHosting::TearDown();
    }
    // A player on this machine: the program as a headless guest joining this PC.
    void startGuest() {
        test::killQuarn(guest);
        guest = test::startQuarn({"QUARN_DATA_DIR=" + guestData.path()}, logs.file("guest.txt"), {"DISPLAY="},
                                 {"--guest", "--join", "127.0.0.1", "--headless"});
        ASSERT_GT(guest.pid, 0);
    }
    // The lines of the Activity box on the screen: under its label, in the host column.
    int activityLinesShown() {
        const std::vector<ShownLine> lines = shownLines();
        std::optional<test::Box> label;
        for (const ShownLine& line : lines) {
            if (line.text == "Activity") label = line.box;
        }
        if (!label) return 0;
        int count = 0;
        for (const ShownLine& line : lines) {
            count += line.box.top > label->bottom && line.box.left < label->left + 40 && line.box.bottom < screenHeight;
        }
        return count;
    }

    test::TempDir guestData{"quarn-hosting-guest"};
    test::QuarnChild guest;
};

// Found at 1320x840: while a player is connected the Activity box had no height (a line's worth),
// and its lines (uinput, the address, pairing) could not be read. A few lines of it stay in sight,
// at that size and at the window's smallest (900x560), where the controls above it scroll.
TEST_F(StreamingPortsQuarn, TheActivityBoxKeepsAFewLinesInSightWhileAPlayerIsIn) {
    if (IsSkipped()) return;
    writeSettings();
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitFor(kWindowBackground, "hosting_activity_0.png")) << output();
    ASSERT_NO_FATAL_FAILURE(startHosting());
    ASSERT_NO_FATAL_FAILURE(startGuest());
    ASSERT_TRUE(shows("wants to pair")) << output();
    const std::optional<test::Box> pair = findShown("Pair");
    ASSERT_TRUE(pair.has_value()) << shownText();
    click(pair->centreX(), pair->centreY());
    ASSERT_TRUE(shows("Player 2 joined")) << "the player did not join:\n" << shownText();
    keep("hosting_activity_1_joined.png");
    EXPECT_GE(activityLinesShown(), 3) << "the Activity box shows too few lines (see the picture):\n" << shownText();
    endQuarn();

    // The smallest window: the device, paired now, joins again at once.
    test::writeTestFile(data.file("settings.json"), R"({"FirstRun.ChecksShown": true, "Storefronts.Enabled": [],)"
                                                    R"( "Window.Placement": [0, 0, 900, 560, 0]})");
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitForQuarnWindow().width > 0) << output();
    ASSERT_NO_FATAL_FAILURE(startHosting());
    ASSERT_NO_FATAL_FAILURE(startGuest());
    ASSERT_TRUE(shows("Player 2 joined")) << "the player did not join:\n" << shownText();
    keep("hosting_activity_2_smallest.png");
    EXPECT_GE(activityLinesShown(), 3) << "the Activity box shows too few lines (see the picture):\n" << shownText();
    endQuarn();
}

// This PC (10.77.0.1) on a network of the test's own, where another machine (10.77.0.2 and
// 10.77.0.3) asks to pair, with the streaming window's "Hide IP addresses" on.
class StreamingPortsQuarnOnLan : public QuarnHosting {
protected:
    StreamingPortsQuarnOnLan() : QuarnHosting("quarn-hidden", true) {}
    void SetUp() override {
        QuarnHosting::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!lan.ready()) GTEST_SKIP() << "No second machine on a network of the test's own: " << lan.failure();
        test::writeTestFile(data.file("linux-guest-settings.ini"), "[privacy]\nhideAddresses=1\n");
    }
    // Two devices ask to pair, from the other machine's two addresses.
    void askToPair() {
        for (const auto& [from, id, name] : {std::tuple{test::LanMachine::kAddress, "kitchen", "Kitchen laptop"},
                                             std::tuple{test::LanMachine::kSecondAddress, "den", "Den PC"}}) {
            const std::string body = std::string(R"({"deviceId":")") + id + R"(","deviceName":")" + name + R"("})";
            const std::string answer = lan.post(from, 28765, "/quarn/v1/pair/request", body);
            EXPECT_NE(answer.find("pending"), std::string::npos) << answer;
        }
    }
    // Every line that shows an address of the test's network whole.
    std::string wholeAddresses() {
        std::string found;
        for (const ShownLine& line : shownLines()) {
            if (line.text.find("10.77.0.") != std::string::npos) found += line.text + "\n";
        }
        return found;
    }
    static constexpr const char* kMasked = "\u2022\u2022\u2022.\u2022\u2022\u2022.\u2022.";

    test::LanMachine lan;  // made with the fixture: the programs the test starts run on this PC's network
};

// Found hosting from the streaming window with "Hide IP addresses" on: "Join at" showed this PC's
// address and each waiting request its address in plain text. Each shows only its last part, and
// the two requests still tell apart; the status line's prompt too.
TEST_F(StreamingPortsQuarnOnLan, TheStreamingWindowHostingHidesEveryAddress) {
    if (IsSkipped()) return;
    arguments = {"--guest"};
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(shows("Host this PC")) << "the streaming window did not show its first screen (" << counter().frames
                                       << " frames drawn):\n"
                                       << shownText() << output();
    const std::optional<test::Box> host = findShown("Host this PC");
    ASSERT_TRUE(host.has_value()) << shownText();
    click(host->centreX(), host->centreY());
    ASSERT_TRUE(shows("Join at")) << "hosting did not start:\n" << shownText() << output();
    keep("hidden_guest_1_hosting.png");
    EXPECT_NE(shownText().find(std::string("Join at ") + kMasked + "1"), std::string::npos) << shownText();
    EXPECT_EQ(shownText().find("No picture yet"), std::string::npos) << "the heading still waits for a picture";

    askToPair();
    ASSERT_TRUE(shows(std::string("Den PC (") + kMasked + "3)")) << shownText();
    keep("hidden_guest_2_requests.png");
    EXPECT_NE(shownText().find(std::string("Kitchen laptop (") + kMasked + "2)"), std::string::npos) << shownText();
    EXPECT_EQ(wholeAddresses(), "") << "addresses shown whole (see the picture)";
    endQuarn();
}

// The neighbours: the Streaming tab with the streaming window's setting on masks this PC's
// addresses, the requests' and the activity's; Copy still copies the address itself.
TEST_F(StreamingPortsQuarnOnLan, TheStreamingTabHidesEveryAddressWithTheSettingOn) {
    if (IsSkipped()) return;
    writeSettings(R"(, "Streaming.LastJoinHost": "10.77.0.9")");
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitFor(kWindowBackground, "hidden_tab_0.png")) << output();
    ASSERT_NO_FATAL_FAILURE(startHosting());

    askToPair();
    ASSERT_TRUE(shows(std::string("Den PC (") + kMasked + "3)")) << shownText();
    // This PC's address line: the tab reads the addresses every 10 s, and a network that came up
    // a moment ago may have had none yet.
    ASSERT_TRUE(shows("- qn-pc")) << shownText();
    keep("hidden_tab_1_requests.png");
    EXPECT_NE(shownText().find(std::string("Kitchen laptop (") + kMasked + "2)"), std::string::npos) << shownText();
    EXPECT_NE(shownText().find(std::string(kMasked) + "1"), std::string::npos) << "this PC's address:\n" << shownText();
    EXPECT_EQ(wholeAddresses(), "") << "addresses shown whole (see the picture)";
    const std::optional<test::Box> copy = findShown("Copy");
    ASSERT_TRUE(copy.has_value()) << shownText();
    click(copy->centreX(), copy->centreY());
    EXPECT_EQ(clipboardText(), test::LanMachine::kThisPc);
    endQuarn();
}

// The streaming window on this PC (10.77.0.1) joining a host that runs in the test, while another
// machine of the network (10.77.0.2) holds a pairing request in this PC's device id.
class StreamingPortsGuestWindowOnLan : public test::QuarnOnScreen {
protected:
    StreamingPortsGuestWindowOnLan() : QuarnOnScreen("quarn-refused", 1280, 800, true) {}
    void SetUp() override {
        QuarnOnScreen::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!lan.ready()) GTEST_SKIP() << "No second machine on a network of the test's own: " << lan.failure();
    }
    void TearDown() override {
        host::stop();
        QuarnOnScreen::TearDown();
    }

    test::LanMachine lan;
};

// Found joining while the device id was another address's: the window said the host's reason as
// it came, "this device is in use from another address", a sentence beginning with a small letter.
TEST_F(StreamingPortsGuestWindowOnLan, TheHostsRefusalIsShownAsASentence) {
    if (IsSkipped()) return;
    // The id the window pairs with: the machine's, else the one its data folder keeps.
    const std::string id = guest::deviceId({"/etc/machine-id", "/var/lib/dbus/machine-id"},
                                           data.file("linux-guest-id.txt"));
    std::string why;
    ASSERT_TRUE(host::start({}, why)) << why;
    const std::string body = R"({"deviceId":")" + id + R"(","deviceName":"Den PC"})";
    const std::string answer = lan.post(test::LanMachine::kAddress, 28765, "/quarn/v1/pair/request", body);
    ASSERT_NE(answer.find("pending"), std::string::npos) << answer;

    arguments = {"--guest", "--join", test::LanMachine::kThisPc};
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitForText([](const std::string& t) { return t.find("in use from another address") != std::string::npos; },
                            "refused_guest_1.png"))
        << "the window did not say why the host refused:\n" << shownText() << output();
    const std::string shown = shownText();
    EXPECT_NE(shown.find("This device is in use from another address."), std::string::npos) << shown;
    EXPECT_EQ(shown.find("this device is in use"), std::string::npos) << shown;
    endQuarn();
}

}  // namespace
}  // namespace qn
