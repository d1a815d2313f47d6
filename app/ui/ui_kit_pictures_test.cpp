// Pictures of the UI kit's own windows as the real renderer draws them on the test X server: the
// on-screen keyboard, the first-run checks and the Sound Effects window. Each is kept beside the
// main window's picture for a person to look at, and checked for what must be visible.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "app/ui/first_run_checks.h"
#include "app/ui/keyboard_window.h"
#include "app/ui/onscreen_keyboard.h"
#include "app/ui/shown_text.h"
#include "app/ui/sounds.h"
#include "app/ui/window_state.h"
#include "foundation/settings.h"
#include "testing/ui/test_window.h"
#include "testing/ui/test_window_suite.h"

namespace qn {
namespace {

class UiKitPictures : public test::TestWindowSuite {
protected:

    // Draws a dozen frames of the window over an empty main window, keeps the last as a PNG under
    // the artifacts folder and returns how many of its pixels are bright text and accent orange.
    void picture(const std::string& name, const std::function<void()>& draw) {
        path = test::artifactPath(name + ".png");
        for (int frame = 0; frame < 12; ++frame) {
            test::beginTestFrame();
            ImGui::NewFrame();
            draw();
            ASSERT_TRUE(test::endTestFrame(frame == 11 ? path : ""));
        }
        const test::PixelCount bright =
            test::countPixels(path, [](const unsigned char* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; });
        ASSERT_GT(bright.total, 0u);
        light = bright.matching;
        orange = test::countPixels(path, [](const unsigned char* p) {
                     return p[0] > 180 && p[1] > 100 && p[1] < 170 && p[2] < 90;
                 }).matching;
    }

    std::string path;
    size_t light = 0, orange = 0;
};

TEST_F(UiKitPictures, OnScreenKeyboard) {
    std::string field = "Super Mario";
    ui::windowState().controllerMode = true;
    input::openKeyboard(&field, "##Search", false);
    picture("onscreen_keyboard", [&] {
        input::rotateTextTargets();
        input::registerTextTarget(&field);
        input::drawKeyboard();
    });
    EXPECT_TRUE(input::keyboardOpen());
    input::closeKeyboard();
    ui::windowState().controllerMode = false;
    EXPECT_GT(light, 600u) << "the key labels and the typed text";
    EXPECT_GT(orange, 500u) << "the Done button";
}

// The first-run checks as a first start shows them. Found there: "Everything else is ready." stood
// above rows marked "!", and the library's row spoke of the keyring under a row saying it is
// missing; the texts now say which rows are not in place.
TEST_F(UiKitPictures, FirstRunChecks) {
    Settings::instance().remove("FirstRun.ChecksShown");
    picture("first_run_checks", [] { input::drawFirstRunChecks(); });
    // The window's text as one run of words (wrapped lines joined), each "!" a word of its own.
    std::string shown;
    for (const ui::ShownLine& line : ui::shownLines(*ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
        shown += line.text + " ";
    }
    const bool missing = shown.find(" ! ") != std::string::npos;
    EXPECT_EQ(shown.find("Those marked ! are not in place yet") != std::string::npos, missing) << shown;
    const bool noKeyring = shown.find("! System keyring") != std::string::npos;
    EXPECT_EQ(shown.find("are kept in the system keyring") == std::string::npos, noKeyring) << shown;
    EXPECT_TRUE(input::firstRunChecksOpen);
    EXPECT_TRUE(Settings::instance().getBool("FirstRun.ChecksShown", false));
    input::firstRunChecksOpen = false;
    EXPECT_GT(light, 1500u) << "the titles of the checks";
    EXPECT_GT(orange, 500u) << "the Get Started button";
}

TEST_F(UiKitPictures, SoundEffectsWindow) {
    sounds::openSettingsPage();
    picture("sound_effects", [] { sounds::drawSettingsPage(); });
    EXPECT_TRUE(sounds::settingsPageOpen());
    sounds::settingsPageOpen() = false;
    EXPECT_GT(light, 1500u) << "the event names";
    EXPECT_GT(orange, 100u) << "the checkmarks and the slider";
}

}  // namespace
}  // namespace qn
