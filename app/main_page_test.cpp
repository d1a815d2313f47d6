#include "app/main_page.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/ui/headless_imgui.h"
#include "library/ui/library_tab.h"

namespace qn {
namespace {

bool blocks(Tab) {
    return true;
}
bool lets(Tab) {
    return false;
}

TEST(MainTabs, TheThreeTabsInOrder) {
    const auto& tabs = mainTabs();
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_STREQ(tabs[0].label, "Library");
    EXPECT_STREQ(tabs[1].label, "Emulators");
    EXPECT_STREQ(tabs[2].label, "Streaming");
    EXPECT_EQ(tabs[2].tab, Tab::Streaming);
}

TEST(MainTabs, SelectingATabDecidesSoundFocusAndLeavingTheLibrary) {
    struct Case {
        const char* what;
        Tab current;
        bool requestPending;
        bool controllerMode;
        Tab row;
        bool (*blocksLeave)(Tab);
        bool sound;
        bool requestsLibrary;
        bool focusBody;
    };
    const Case cases[] = {
        {"click another tab", Tab::Library, false, false, Tab::Emulators, lets, true, false, false},
        {"click the selected tab", Tab::Emulators, false, false, Tab::Emulators, lets, false, false, false},
        {"library holds unsaved changes", Tab::Library, false, false, Tab::Emulators, blocks, false, true, false},
        {"leaving another tab is never blocked", Tab::Streaming, false, false, Tab::Emulators, blocks, true, false,
         false},
        {"switch made by a request is silent", Tab::Library, true, false, Tab::Streaming, blocks, false, false, false},
        {"controller mode moves focus into the page", Tab::Library, false, true, Tab::Streaming, lets, true, false,
         true},
    };
    for (const Case& c : cases) {
        ui::WindowState state;
        state.currentTab = c.current;
        state.tabRequestPending = c.requestPending;
        state.requestedTab = c.row;
        state.controllerMode = c.controllerMode;
        state.mainWindowFocused = true;
        // requestTab works on the shared state, so the case runs there.
        ui::WindowState& shared = ui::windowState();
        shared = state;
        EXPECT_EQ(visitSelectedTab(shared, c.row, c.blocksLeave), c.sound) << c.what;
        EXPECT_EQ(shared.currentTab, c.row) << c.what;
        EXPECT_EQ(shared.focusTabBody, c.focusBody) << c.what;
        if (c.requestsLibrary) {
            EXPECT_TRUE(shared.tabRequestPending) << c.what;
            EXPECT_EQ(shared.requestedTab, Tab::Library) << c.what;
        }
        shared = ui::WindowState();
    }
}

TEST(MainTabs, APendingRequestSelectsOnlyItsTab) {
    ui::WindowState state;
    EXPECT_EQ(mainTabItemFlags(state, Tab::Emulators), 0);
    state.tabRequestPending = true;
    state.requestedTab = Tab::Emulators;
    EXPECT_EQ(mainTabItemFlags(state, Tab::Emulators), ImGuiTabItemFlags_SetSelected);
    EXPECT_EQ(mainTabItemFlags(state, Tab::Library), 0);
}

TEST(MainTabs, TheLibraryScreenLetsTheUserLeaveWhileItHasNoEditor) {
    EXPECT_FALSE(libraryBlocksLeave(Tab::Emulators));
}

TEST(MainPage, TheRequestEndsWithTheTabBarAndItsTabIsShownFromTheNextFrame) {
    ui::HeadlessImGui imgui;
    ui::WindowState& state = ui::windowState();
    state = ui::WindowState();
    imgui.frame([] { drawMainPage(); });
    EXPECT_EQ(state.currentTab, Tab::Library);
    ui::requestTab(Tab::Streaming);
    imgui.frame([] { drawMainPage(); });
    EXPECT_FALSE(state.tabRequestPending);
    imgui.frame([] { drawMainPage(); });
    EXPECT_EQ(state.currentTab, Tab::Streaming);
    imgui.frame([] { drawMainPage(); });
    EXPECT_EQ(state.currentTab, Tab::Streaming);
    state = ui::WindowState();
}

TEST(StatusLine, ShowsTheNewestMessageYoungerThanEightSeconds) {
    detail::StatusQueue queue;
    detail::pushStatusAt(queue, 100.0, "Scanning...");
    detail::pushStatusAt(queue, 103.0, "Scan finished");
    EXPECT_EQ(statusLineText(detail::recentStatusAt(queue, 104.0)), "Scan finished");
    EXPECT_EQ(statusLineText(detail::recentStatusAt(queue, 110.5)), "Scan finished");
    EXPECT_EQ(statusLineText(detail::recentStatusAt(queue, 111.5)), "");
    for (int i = 0; i < 8; ++i) detail::pushStatusAt(queue, 200.0 + i, "line " + std::to_string(i));
    EXPECT_EQ(statusLineText(detail::recentStatusAt(queue, 207.5)), "line 7");
}

}  // namespace
}  // namespace qn
