// The real program in a session where no keyring can be reached, on an X server of the test's own
// driven by XTest clicks: a session without a session bus, as over ssh -X or with a bare startx,
// where GLib starts dbus-launch to find one. Here a stand-in dbus-launch counts its starts and
// fails, as the missing one does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/test_support/quarn_on_screen.h"
#include "foundation/paths.h"
#include "testing/folder_watch.h"

namespace qn {
namespace {

class QuarnWithoutKeyring : public test::QuarnOnScreen {
protected:
    QuarnWithoutKeyring() : QuarnOnScreen("quarn-no-keyring") {}

    void SetUp() override {
        QuarnOnScreen::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        test::writeTestFile(bin.file("dbus-launch"), "#!/bin/sh\necho started >> '" + launchesFile + "'\nexit 1\n");
        std::filesystem::permissions(bin.file("dbus-launch"), std::filesystem::perms::owner_all);
        std::filesystem::create_directories(runtime.path());
        withoutEnvironment = {"DBUS_SESSION_BUS_ADDRESS"};
        environment = {"XDG_RUNTIME_DIR=" + runtime.path(), "PATH=" + bin.path() + ":" + std::getenv("PATH")};
        writeSettings();
    }

    // How often the program looked for a session bus so far.
    long launches() const {
        std::string text;
        readFile(launchesFile, text);
        return static_cast<long>(std::count(text.begin(), text.end(), '\n'));
    }

    test::TempDir bin{"quarn-no-keyring-bin"};
    test::TempDir runtime{"quarn-no-keyring-runtime"};
    const std::string launchesFile = logs.file("launches");
    test::FolderWatch launched{logs.path()};
};

// Found on the Cover Art and Metadata page: its UI thread looked for the keyring about once a
// second, each look starting the missing dbus-launch and waiting for it, so that clicks took effect
// seconds later; and the page said "Failed to execute child process "dbus-launch" (No such file or
// directory)". The keyring is looked for once, off the UI thread, and again only on "Check again":
// clicks on the page start nothing and wait on nothing, and the page says in plain words that no
// keyring service runs and what to do.
TEST_F(QuarnWithoutKeyring, TheCoverArtPageLooksForTheKeyringOnlyWhenAskedAndSaysWhyInPlainWords) {
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitFor(kWindowBackground, "no_keyring_0.png")) << output();
    const std::optional<test::Box> covers = findShown("Covers");
    ASSERT_TRUE(covers.has_value()) << shownText();
    click(covers->centreX(), covers->centreY());
    const std::string unavailable = "The system keyring is not available: ";
    ASSERT_TRUE(waitForText([&](const std::string& t) { return t.find(unavailable) != std::string::npos; },
                            "no_keyring_1_covers_page.png"))
        << "the page does not say that there is no keyring:\n" << shownText() << output();
    const long before = launches();
    EXPECT_GE(before, 1) << "the keyring was never looked for";

    // Clicks on the page close and open the developer login, and no look at the keyring comes
    // between them and their answer, nor in the few seconds of frames after them.
    const std::string note = "ScreenScraper also needs a developer ID";
    for (const bool shown : {false, true}) {
        const std::optional<test::Box> node = findShown("Developer credentials");
        ASSERT_TRUE(node.has_value()) << shownText();
        click(node->centreX(), node->centreY());
        ASSERT_TRUE(waitForText([&](const std::string& t) { return (t.find(note) != std::string::npos) == shown; },
                                "no_keyring_2_clicked.png"))
            << shownText();
        EXPECT_EQ(launches(), before) << "a click waited on a look for the keyring";
    }
    ASSERT_TRUE(waitForFrames(counter().frames, 180));
    EXPECT_EQ(launches(), before) << "the keyring was looked for again without being asked to";

    const std::string shown = shownText();
    EXPECT_NE(shown.find(unavailable + "no keyring service runs in this session"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("dbus-launch"), std::string::npos) << shown;
    EXPECT_NE(shown.find("gnome-keyring"), std::string::npos) << shown;

    // "Check again" looks once more, and the page still says why.
    const std::optional<test::Box> again = findShown("Check again");
    ASSERT_TRUE(again.has_value()) << shownText();
    click(again->centreX(), again->centreY());
    ASSERT_TRUE(launched.waitUntil([&] { return launches() > before; }, std::chrono::seconds(60)))
        << "Check again did not look for the keyring\n" << output();
    ASSERT_TRUE(waitForText([&](const std::string& t) { return t.find(unavailable) != std::string::npos; },
                            "no_keyring_3_checked_again.png"))
        << shownText();
    endQuarn();
}

}  // namespace
}  // namespace qn
