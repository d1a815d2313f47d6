/*
 * Checks the tab table, the tab switch across frames and the choice of status text. The page test
 * draws real frames in a headless ImGui and reads the shared window state. The status tests use a
 * local queue with explicit times, so they need no waiting and do not depend on the clock.
 */
#include "app/main_page.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/ui/test_support/headless_imgui.h"
#include "library/ui/library_tab.h"

namespace qn {
namespace {

TEST(MainTabs, TheThreeTabsInOrder) {
    const auto& tabs = mainTabs();
    // Stops the test here on a wrong count, before the indexing below could run past the end.
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_STREQ(tabs[0].label, "Library");
    EXPECT_STREQ(tabs[1].label, "Emulators");
    EXPECT_STREQ(tabs[2].label, "Streaming");
    EXPECT_EQ(tabs[2].tab, Tab::Streaming);
}

TEST(MainTabs, TheLibraryScreenLetsTheUserLeaveWhileItHasNoEditor) {
    EXPECT_FALSE(libraryBlocksLeave(Tab::Emulators));
}

TEST(MainPage, TheRequestEndsWithTheTabBarAndItsTabIsShownFromTheNextFrame) {
    ui::HeadlessImGui imgui;
    ui::WindowState& state = ui::windowState();
    // The window state outlives the test, so it is reset here and again at the end to keep a
    // chosen tab from leaking into other tests.
    state = ui::WindowState();
    imgui.frame([] { drawMainPage(); });
    EXPECT_EQ(state.currentTab, Tab::Library);
    ui::requestTab(Tab::Streaming);
    imgui.frame([] { drawMainPage(); });
    // One frame uses up the request, but the new tab is checked only after the next one.
    EXPECT_FALSE(state.tabRequestPending);
    imgui.frame([] { drawMainPage(); });
    EXPECT_EQ(state.currentTab, Tab::Streaming);
    // A further frame without a request shows that the choice holds by itself.
    imgui.frame([] { drawMainPage(); });
    EXPECT_EQ(state.currentTab, Tab::Streaming);
    state = ui::WindowState();
}

TEST(StatusLine, ShowsTheNewestMessageYoungerThanEightSeconds) {
    detail::StatusQueue queue;
    detail::pushStatusAt(queue, 100.0, "Scanning...");
    detail::pushStatusAt(queue, 103.0, "Scan finished");
    EXPECT_EQ(statusLineText(detail::recentStatusAt(queue, 104.0)), "Scan finished");
    // The newer message is 7.5 s old here and 8.5 s old at 111.5, either side of the limit.
    EXPECT_EQ(statusLineText(detail::recentStatusAt(queue, 110.5)), "Scan finished");
    EXPECT_EQ(statusLineText(detail::recentStatusAt(queue, 111.5)), "");
    // Pushed at 200 to 207, so at 207.5 even the oldest is within eight seconds and the newest
    // must win.
    for (int i = 0; i < 8; ++i) detail::pushStatusAt(queue, 200.0 + i, "line " + std::to_string(i));
    EXPECT_EQ(statusLineText(detail::recentStatusAt(queue, 207.5)), "line 7");
}

// A change the damaged library refused is said, and a cover found in the same second must not
// hide it: news shows only where no problem is recent, and a newer problem takes its place.
TEST(StatusLine, AProblemStaysOverTheNewsAfterItUntilANewerProblem) {
    detail::StatusQueue queue;
    // Holds the queue by reference, so each call sees the messages pushed since.
    const auto shownAt = [&](double now) { return statusLineText(detail::recentStatusAt(queue, now)); };
    detail::pushStatusAt(queue, 1000, "Scanning game folders...");
    detail::pushStatusAt(queue, 1000.2, "Could not save the library: damaged", StatusWeight::Problem);
    for (int i = 0; i < 10; ++i) detail::pushStatusAt(queue, 1000.3 + i * 0.01, "Cover " + std::to_string(i));
    EXPECT_EQ(shownAt(1000.5), "Could not save the library: damaged");
    // The problem is 8.05 s old and has dropped out, while Cover 9, pushed at 1000.39, is 7.86 s
    // old and still counts.
    EXPECT_EQ(shownAt(1008.25), "Cover 9") << "once it is 8 s old, the news shows";
    detail::pushStatusAt(queue, 1001, "Could not save the settings", StatusWeight::Problem);
    EXPECT_EQ(shownAt(1001), "Could not save the settings");
}

}  // namespace
}  // namespace qn
