// The real program on a desktop, as a new user meets it: Quarn on an X server of the test's own,
// driven by key taps made with XTest, with a window manager (openbox) around it where one decides
// what happens. A library damaged by a power cut on a first start, the damage's way out from the
// File menu, and the main window's place across starts. Every step leaves a picture in the build
// folder's "artifacts" folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "app/test_support/quarn_on_screen.h"
#include "library/model/test_support/damaged_library.h"

namespace qn {
namespace {

namespace fs = std::filesystem;

class QuarnDesktop : public test::QuarnOnScreen {
protected:
    explicit QuarnDesktop(int width = 1280, int height = 800) : QuarnOnScreen("quarn-desktop", width, height) {}

    // The file a rebuild keeps the damaged library as, once there is one.
    std::string keptDamagedFile() const {
        for (const fs::directory_entry& entry : fs::directory_iterator(data.path())) {
            if (entry.path().filename().string().rfind("GameLibrary.damaged-", 0) == 0) return entry.path();
        }
        return {};
    }
    bool waitForKeptDamagedFile() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (keptDamagedFile().empty() && std::chrono::steady_clock::now() < deadline && running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return !keptDamagedFile().empty();
    }
    void endQuarn() {
        ASSERT_EQ(kill(quarn.pid, SIGTERM), 0);
        EXPECT_EQ(test::waitForExit(quarn, std::chrono::seconds(30)), 0) << output();
    }
};

// A power cut damaged the library and the settings with it: the program starts as on a first
// start, with the damage message queued before its first frame and the first-run window opening
// in that frame.
TEST_F(QuarnDesktop, ADamagedLibraryOnAFirstStartIsToldAndRebuiltFromTheFileMenuAfterCancel) {
    std::string why;
    ASSERT_TRUE(test::writeDamagedLibrary(data.file("GameLibrary.db"), 2000, why)) << why;
    ASSERT_NO_FATAL_FAILURE(startQuarn());

    ASSERT_TRUE(waitFor(kDimmedBackground, "desktop_damage_1_message.png"))
        << "no damage message came up over the window (see the picture)\n" << output();
    ASSERT_TRUE(running()) << "Quarn ended on its first frames\n" << output();

    // Cancel on the message, then Escape closes the first-run window behind it.
    tapAndLook({kEscape, kEscape});
    ASSERT_TRUE(waitFor(kWindowBackground, "desktop_damage_2_cancelled.png"))
        << "Escape did not close the message and the first-run window\n" << output();
    EXPECT_TRUE(keptDamagedFile().empty()) << "nothing is rebuilt on Cancel";

    // The way back: File > Rebuild Library..., the File menu's first item while the library is
    // damaged, brings the message back, and its "Rebuild Library" rebuilds.
    tapAndLook({kAlt, kDown, kEnter});
    ASSERT_TRUE(waitFor(kDimmedBackground, "desktop_damage_3_asked_again.png"))
        << "File > Rebuild Library... did not offer the rebuild (see the picture)\n" << output();
    tapAndLook(kEnter);
    ASSERT_TRUE(waitForKeptDamagedFile()) << "the rebuild did not run\n" << output();
    ASSERT_TRUE(waitFor(kDimmedBackground, "desktop_damage_4_rebuilt.png")) << output();
    tapAndLook(kEscape);
    ASSERT_TRUE(waitFor(kWindowBackground, "desktop_damage_5_done.png")) << output();
    endQuarn();
}

class QuarnDesktopWithWindowManager : public QuarnDesktop {
protected:
    QuarnDesktopWithWindowManager() : QuarnDesktop(1280, 720) {}
    void SetUp() override {
        QuarnDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(startWindowManager());
    }
    static std::string describe(const WindowPlace& place) {
        return std::to_string(place.width) + "x" + std::to_string(place.height) + " at " + std::to_string(place.x) + "," +
               std::to_string(place.y) + " in a frame of " + std::to_string(place.frameLeft) + "," +
               std::to_string(place.frameTop) + "," + std::to_string(place.frameRight) + "," +
               std::to_string(place.frameBottom);
    }
};

// On a 1280 x 720 screen the first window, title bar and all, fits the screen; each later start
// opens the window exactly where the last one closed, however often Quarn is started.
TEST_F(QuarnDesktopWithWindowManager, TheFirstWindowFitsTheScreenAndEachStartOpensItWhereItWas) {
    if (IsSkipped()) return;
    std::optional<WindowPlace> first;
    for (int start = 1; start <= 3; ++start) {
        ASSERT_NO_FATAL_FAILURE(startQuarn());
        const WindowPlace place = waitForQuarnWindow();
        keep("desktop_window_start_" + std::to_string(start) + ".png");
        ASSERT_GT(place.width, 0) << "no window\n" << output();
        ASSERT_GT(place.frameTop, 0) << "the window manager put no frame around the window";
        if (!first) {
            first = place;
            EXPECT_GE(place.x - place.frameLeft, 0) << describe(place);
            EXPECT_GE(place.y - place.frameTop, 0) << describe(place);
            EXPECT_LE(place.x + place.width + place.frameRight, screenWidth) << describe(place);
            EXPECT_LE(place.y + place.height + place.frameBottom, screenHeight)
                << "the bottom of the window is under the screen's edge: " << describe(place);
        } else {
            EXPECT_EQ(describe(place), describe(*first)) << "start " << start;
        }
        endQuarn();
    }
}

}  // namespace
}  // namespace qn
