// Hosting with the real program, as a new user meets it: Quarn on an X server of the test's own
// under a window manager (openbox), driven by the mouse and keys through XTest, its text read from
// what each frame drew, with a real player: the program as a headless guest on this machine. The
// Streaming tab's Activity box stays readable while a player is in, at the window's first size and
// at its smallest. These bind the streaming host's fixed ports, so they take turns with every test
// that does. Every step leaves a picture in the build folder's "artifacts" folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/test_support/quarn_on_screen.h"
#include "testing/quarn_child.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

class StreamingPortsQuarn : public test::QuarnOnScreen {
protected:
    // The main window's first size.
    StreamingPortsQuarn() : QuarnOnScreen("quarn-hosting", 1320, 840) {}
    void SetUp() override {
        QuarnOnScreen::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(startWindowManager());
    }
    void TearDown() override {
        test::killQuarn(guest);
        QuarnOnScreen::TearDown();
    }
    // A player on this machine: the program as a headless guest joining this PC.
    void startGuest() {
        test::killQuarn(guest);
        guest = test::startQuarn({"QUARN_DATA_DIR=" + guestData.path()}, logs.file("guest.txt"), {"DISPLAY="},
                                 {"--guest", "--join", "127.0.0.1", "--headless"});
        ASSERT_GT(guest.pid, 0);
    }
    bool shows(const std::string& text) {
        return waitForText([&](const std::string& t) { return t.find(text) != std::string::npos; },
                           "hosting_waited.png");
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
    const std::optional<test::Box> pair = findShown("Pair Ignore");
    ASSERT_TRUE(pair.has_value()) << shownText();
    click(pair->left + 12, pair->centreY());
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

}  // namespace
}  // namespace qn
