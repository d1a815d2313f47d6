/*
 * Tests tab selection at two levels: the decision functions called directly on a prepared state,
 * and whole headless frames in which a key or the mouse acts on a tab's header. The frame tests
 * draw small pages through drawTabbedWindow, then read the outcome from the window state and
 * ImGui's own navigation data. The shared window state outlives each ImGui context, so the tests
 * that use it start from a default state and put one back at the end.
 */
#include "app/ui/tab_pages.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/ui/imgui_compat.h"
#include "app/ui/test_support/key_frames.h"
#include "app/ui/widgets.h"

namespace qn {
namespace {

// Refuses the leave for whichever tab is asked; visitSelectedTab consults it only when the Library
// is current, another tab is selected and no request is pending.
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
        // Held true so that controllerMode decides the focus in these cases: that branch of
        // visitSelectedTab needs both.
        state.mainWindowFocused = true;
        // requestTab works on the shared state, so the case runs there.
        ui::WindowState& shared = ui::windowState();
        shared = state;
        EXPECT_EQ(ui::visitSelectedTab(shared, c.row, c.blocksLeave), c.sound) << c.what;
        // currentTab follows the row even on a blocked leave: it becomes Emulators while the new
        // request already points back to the Library.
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

// Pages shaped like the main window's: one inside a child of its own that opens with a header and
// text fields (the Emulators page), one with text before its children of buttons (Streaming).
std::string pageField;
void emulatorsLikePage() {
    compat::BeginChild("emulators", ImVec2(0.0f, 0.0f), compat::ChildFlags_NavFlattened, 0);
    if (ImGui::CollapsingHeader("Add emulator", ImGuiTreeNodeFlags_DefaultOpen)) ui::inputText("Display name", &pageField);
    ImGui::EndChild();
}
void streamingLikePage() {
    compat::BeginChild("streaming", ImVec2(0.0f, 0.0f), compat::ChildFlags_NavFlattened, 0);
    ImGui::TextUnformatted("Streaming");
    compat::BeginChild("host", ImVec2(300.0f, 0.0f), compat::ChildFlags_Border | compat::ChildFlags_NavFlattened, 0);
    ImGui::Button("Start Hosting");
    ImGui::EndChild();
    ImGui::EndChild();
}

TEST(TabPages, EnterOnATabsHeaderMovesTheFocusOntoItsPagesFirstItem) {
    struct Case {
        Tab tab;
        const char* firstItem;
        const char* window;  // the item's window
    };
    const Case cases[] = {{Tab::Emulators, "Add emulator", "emulators"}, {Tab::Streaming, "Start Hosting", "host"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstItem);
        const std::vector<ui::TabPage> pages = {
            {"Emulators", Tab::Emulators, emulatorsLikePage}, {"Streaming", Tab::Streaming, streamingLikePage}};
        // Built anew for each case with a context of its own, so no tab bar or focus carries over.
        // It has to come before GetIO, since its constructor makes that context current.
        ui::KeyFrames frames([&] { ui::drawTabbedWindow(pages, lets, nullptr, nullptr); });
        ImGuiIO& io = ImGui::GetIO();
        ui::WindowState& state = ui::windowState();
        state = ui::WindowState();
        // currentTab already names the requested tab, so showing it counts as no switch:
        // visitSelectedTab leaves focusTabBody alone, and the later Enter is what sets it.
        state.currentTab = c.tab;
        state.requestedTab = c.tab;
        state.tabRequestPending = true;
        frames.frames(3);
        state.navFocusPending = true;  // the focus on the shown tab's header
        frames.frames(2);
        ASSERT_TRUE(state.mainWindowFocused);
        frames.tap(ImGuiKey_Enter);
        frames.frame();
        // mainWindowFocused comes from IsWindowFocused without flags, which is true for the main
        // window itself but not for its children, so focus inside the page turns it false.
        EXPECT_FALSE(state.mainWindowFocused) << "the focus left the tab bar";
        EXPECT_FALSE(io.WantTextInput) << "onto an item, not into editing a field";
        ASSERT_NE(GImGui->NavWindow, nullptr);
        EXPECT_NE(std::string(GImGui->NavWindow->Name).find(c.window), std::string::npos) << GImGui->NavWindow->Name;
        EXPECT_EQ(GImGui->NavId, GImGui->NavWindow->GetID(c.firstItem));
        state = ui::WindowState();
    }
}

// A click as a tool or a touchpad tap makes it: the pointer arrives on another tab's header and
// presses in the same frame, coming from an item of the page. It selects the tab as a button takes
// such a click.
TEST(TabPages, AQuickClickOnAHeaderSelectsItsTab) {
    ui::HeadlessImGui imgui;
    ImGuiIO& io = ImGui::GetIO();
    ui::WindowState& state = ui::windowState();
    state = ui::WindowState();
    auto page = [] { ImGui::Button("Start Hosting", ImVec2(300.0f, 100.0f)); };
    const std::vector<ui::TabPage> pages = {
        {"Library", Tab::Library, page}, {"Emulators", Tab::Emulators, page}, {"Streaming", Tab::Streaming, page}};
    auto frame = [&] { imgui.frame([&] { ui::drawTabbedWindow(pages, lets, nullptr, nullptr); }); };
    frame();
    ImGuiWindow* window = ImGui::FindWindowByName("Quarn");
    ASSERT_NE(window, nullptr);
    // The ids are rebuilt as ImGui makes them: the bar's name hashed with the window's id as seed,
    // then each label with the bar's id.
    const ImGuiID bar = ImHashStr("MainTabs", 0, window->ID);
    // Each step clicks a tab that is not selected: the bar starts on its first page, Library, then
    // goes to Streaming, Emulators and back. For a selected tab takeQuickClick returns early, so
    // such a click would prove nothing.
    for (const Tab tab : {Tab::Streaming, Tab::Emulators, Tab::Library}) {
        // The enum value serves as the index, so pages has to list the tabs in the enum's order.
        const char* label = pages[static_cast<size_t>(tab)].label;
        SCOPED_TRACE(label);
        ImGuiTabBar* tabBar = GImGui->TabBars.GetByKey(bar);
        ASSERT_NE(tabBar, nullptr);
        const ImGuiTabItem* header = ImGui::TabBarFindTabByID(tabBar, ImHashStr(label, 0, bar));
        ASSERT_NE(header, nullptr);
        io.MousePos = ImVec2(100.0f, 80.0f);  // on the page's button
        frame();
        frame();
        ASSERT_NE(GImGui->HoveredId, 0u) << "the pointer comes from an item of the page";
        // Offset counts from the bar's left edge. Position and press change before the same frame,
        // so the header was not hovered the frame before.
        io.MousePos = ImVec2(tabBar->BarRect.Min.x + header->Offset + header->Width / 2, tabBar->BarRect.GetCenter().y);
        io.MouseDown[0] = true;
        frame();
        // The press only sets NextSelectedTabId; the bar takes it up at its next layout, so
        // currentTab changes a frame later.
        io.MouseDown[0] = false;
        frame();
        frame();
        EXPECT_EQ(state.currentTab, tab);
    }
    state = ui::WindowState();
}

}  // namespace
}  // namespace qn
