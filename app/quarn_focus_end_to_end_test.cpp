// The keyboard's focus on the real program, as a newcomer meets it: Quarn on an X server of the
// test's own under a window manager (openbox), driven by key taps made with XTest. A window or page
// opened from the keyboard shows its focus on its first control without another key (the welcome
// window's "Go to Emulators", the folder picker, the paste window opened after the message that
// the sign-in window is not available), and letters typed on a focused text field are typed into
// it. Every step leaves a picture in the build folder's "artifacts" folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "app/test_support/quarn_on_screen.h"
#include "foundation/paths.h"
#include "storefronts/web_login_pages.h"

namespace qn {
namespace {

class QuarnFocus : public test::QuarnOnScreen {
protected:
    QuarnFocus() : QuarnOnScreen("quarn-focus") {}
    void SetUp() override {
        QuarnOnScreen::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(startWindowManager());
    }
    // How wide the typed text (the theme's text colour) inside the box runs, in pixels: 0 for none
    // (a hint is drawn dimmer); three letters run wider than one.
    int typedWidth(const test::Box& box) {
        last = grab();
        int left = box.right, right = box.left;
        for (int y = box.top + 3; y < box.bottom - 3; ++y) {
            for (int x = box.left + 3; x < box.right - 3; ++x) {
                if (!last.near(x, y, kText, 40)) continue;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        return right >= left ? right - left + 1 : 0;
    }
    static constexpr test::Rgb kText = {235, 235, 235};
};

// A first start: the welcome window's "Go to Emulators" by keys; the Emulators page shows its focus
// on its first control at once, and Down moves within the page. Down to the search of the add form,
// "fce" typed there is typed. Down to "Add folder", Enter: the folder picker shows its focus at once.
TEST_F(QuarnFocus, PagesAndWindowsOpenedByKeysShowTheirFocusAndTypingLands) {
    if (IsSkipped()) return;
    test::writeTestFile(data.file("settings.json"), R"({"Storefronts.Enabled": []})");
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitFor(showsWindowTitle, "focus_0_welcome.png")) << output();
    // Down into the window to its "Get Started", Right to "Go to Emulators", Enter.
    ASSERT_TRUE(pressUntil(kDown, [](const test::Box& f) { return f.top > 600; })) << "Get Started not reached";
    tapAndLook(kRight);
    const std::optional<test::Box> go = focus();
    keep("focus_1_go_to_emulators.png");
    ASSERT_TRUE(go && go->left > 450) << "the focus is not on Go to Emulators (see the picture)";
    tapAndLook(kEnter);
    const std::optional<test::Box> first = focus();
    keep("focus_2_emulators_page.png");
    ASSERT_TRUE(first.has_value()) << "the Emulators page shows no focus (see the picture)";
    EXPECT_GT(first->top, 92) << "the focus is not in the page, below the tab headers";
    // Down goes on down the page: the display name, then the search of the emulators library.
    tapAndLook(kDown);
    const std::optional<test::Box> second = focus();
    keep("focus_3_down.png");
    ASSERT_TRUE(second.has_value());
    EXPECT_GT(second->top, first->top) << "Down did not go on down the page";
    tapAndLook(kDown);
    const std::optional<test::Box> search = focus();
    ASSERT_TRUE(search && search->top > second->top);
    ASSERT_EQ(typedWidth(*search), 0) << "the search holds text already (see the picture)";
    tapAndLook('F');
    const int oneLetter = typedWidth(*search);
    ASSERT_GT(oneLetter, 0) << "the first letter typed on the focused search is not in it (see the picture)";
    for (const uint8_t letter : {'C', 'E'}) tapAndLook(letter);
    keep("focus_4_typed_fce.png");
    EXPECT_GE(typedWidth(*search), oneLetter * 2) << "not all of \"fce\" is in the search (see the picture)";

    // Escape leaves the field; down to "Add folder", Enter: the folder picker shows its focus.
    tapAndLook(kEscape);
    ASSERT_TRUE(pressUntil(kDown, [](const test::Box& f) { return f.left < 40 && f.width() < 150 && f.top > 400; }))
        << "Add folder was not reached";
    tapAndLook(kEnter);
    // The picker over the whole window, its focus on its first control (Up, at its top left).
    EXPECT_TRUE(waitFor(
        [&](const test::ScreenPixels&) {
            const std::optional<test::Box> f = focus();
            return f && f->top < 120 && f->left < 40;
        },
        "focus_5_picker.png"))
        << "the folder picker shows no focus (see the picture)";
    tapAndLook(kEscape);
    endQuarn();
}

// Found at a first start: the welcome window showed no focus, and Right then Enter pressed "Set up
// uinput", the button it had been on unseen. Its focus shows from its first frame, before any key,
// on the button Enter then presses: the first row's, here "Get WebKitGTK" (without the web sign-in
// window), whose page comes up to copy.
TEST_F(QuarnFocus, TheWelcomeWindowShowsItsFocusFromTheFirstFrameWhereEnterLands) {
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(withoutWebSignInWindow());
    test::writeTestFile(data.file("settings.json"), R"({"Storefronts.Enabled": []})");
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitFor(showsWindowTitle, "focus_welcome_0.png")) << output();
    std::optional<test::Box> ring;
    ASSERT_TRUE(waitFor(
        [&](const test::ScreenPixels&) {
            ring = focus();
            return ring.has_value();
        },
        "focus_welcome_1_ring.png"))
        << "the welcome window shows no focus before a key (see the picture)";
    const std::optional<test::Box> button = findShown("Get WebKitGTK");
    ASSERT_TRUE(button.has_value()) << shownText();
    EXPECT_TRUE(ring->left <= button->left && ring->right >= button->right && ring->top <= button->top &&
                ring->bottom >= button->bottom)
        << "the focus is not on Get WebKitGTK (see the picture)";
    tapAndLook(kEnter);
    ASSERT_TRUE(waitForText([](const std::string& t) { return t.find("https://webkitgtk.org/") != std::string::npos; },
                            "focus_welcome_2_pressed.png"))
        << "Enter did not press the button with the focus:\n" << shownText();
    endQuarn();
}

// The web sign-in window stops at once (its program ends with a failure, as where WebKit cannot
// start): the message that it is not available comes up with the paste window behind it. After
// Enter on the message, the paste window has the focus on its first control, so the next Enter
// takes "Open in Browser" (no browser here: the page's address comes up to copy).
TEST_F(QuarnFocus, ThePasteWindowOpenedBehindAMessageTakesTheFirstEnterAfterIt) {
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(withoutWebSignInWindow());
    const std::string helper = programFolder.file("quarn-weblogin");
    test::writeTestFile(helper, "#!/bin/sh\nexit 3\n");
    ASSERT_EQ(chmod(helper.c_str(), 0755), 0);
    writeSettings();
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitFor(kWindowBackground, "focus_paste_0.png")) << output();

    // Settings > Storefront Manager..., the sidebar down to its line, Right into the page, and down
    // to Epic Games' "Sign In...", as the buttons' test goes.
    tapAndLook({kAlt, kRight, kDown, kDown, kDown, kEnter});
    ASSERT_TRUE(pressUntil(kDown, [](const test::Box& f) { return f.right < 250 && f.top > 330; }))
        << "the sidebar's Storefront Manager line was not reached";
    tapAndLook({kRight, kDown, kDown, kDown, kDown, kDown, kDown});
    tapAndLook(kEnter);
    ASSERT_TRUE(waitFor(kDimmedBackground, "focus_paste_1_not_available.png"))
        << "no message said the sign-in window is not available\n" << output();
    tapAndLook(kEnter);  // OK
    ASSERT_TRUE(waitFor(showsWindowTitle, "focus_paste_2_paste_window.png")) << output();
    tapAndLook(kEnter);  // "Open in Browser", which has the focus
    tapAndLook({kDown, kEnter});
    keep("focus_paste_3_address.png");
    EXPECT_EQ(clipboardText(), storefronts::epicLoginUrl()) << "the first Enter on the paste window did nothing";
    endQuarn();
}

}  // namespace
}  // namespace qn
