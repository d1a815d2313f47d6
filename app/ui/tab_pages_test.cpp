#include "app/ui/tab_pages.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace qn {
namespace {

bool blocks(Tab) {
    return true;
}
bool lets(Tab) {
    return false;
}

TEST(TabPages, SelectingATabDecidesSoundFocusAndLeavingTheLibrary) {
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
        EXPECT_EQ(ui::visitSelectedTab(shared, c.row, c.blocksLeave), c.sound) << c.what;
        EXPECT_EQ(shared.currentTab, c.row) << c.what;
        EXPECT_EQ(shared.focusTabBody, c.focusBody) << c.what;
        if (c.requestsLibrary) {
            EXPECT_TRUE(shared.tabRequestPending) << c.what;
            EXPECT_EQ(shared.requestedTab, Tab::Library) << c.what;
        }
        shared = ui::WindowState();
    }
}

TEST(TabPages, APendingRequestSelectsOnlyItsTab) {
    ui::WindowState state;
    EXPECT_EQ(ui::tabItemFlags(state, Tab::Emulators), 0);
    state.tabRequestPending = true;
    state.requestedTab = Tab::Emulators;
    EXPECT_EQ(ui::tabItemFlags(state, Tab::Emulators), ImGuiTabItemFlags_SetSelected);
    EXPECT_EQ(ui::tabItemFlags(state, Tab::Library), 0);
}

}  // namespace
}  // namespace qn
