#include "app/ui/tab_pages.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/ui/imgui_compat.h"
#include "app/ui/nav_keys.h"
#include "app/ui/sounds.h"
#include "app/ui/widgets.h"
#include "foundation/contracts.h"

namespace qn::ui {

int tabItemFlags(const WindowState& state, Tab row) {
    return state.tabRequestPending && state.requestedTab == row ? ImGuiTabItemFlags_SetSelected : 0;
}

bool visitSelectedTab(WindowState& state, Tab row, bool (*blocksLeave)(Tab)) QN_REQUIRES(uiThread) {
    if (state.currentTab == Tab::Library && row != Tab::Library && !state.tabRequestPending && blocksLeave(row)) {
        // The library keeps the user and asks its own question, which switches once answered.
        requestTab(Tab::Library);
    }
    const bool switched = row != state.currentTab;
    if (switched && state.controllerMode && state.mainWindowFocused) state.focusTabBody = true;
    const bool playSound = switched && !state.tabRequestPending;
    state.currentTab = row;
    return playSound;
}

namespace {

// A click whose press came with the pointer's move onto the header, in one frame (a quick click
// of a tool, a touchpad tap): ImGui's tab, which lets items overlap it, answers only to a pointer
// that already hovered it the frame before. The header takes it as a button does.
void takeQuickClick() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiTabBar* bar = g.CurrentTabBar;
    const ImGuiID id = g.LastItemData.ID;
    if (bar == nullptr || id == 0 || bar->SelectedTabId == id || bar->NextSelectedTabId == id) return;
    if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left, false)) bar->NextSelectedTabId = id;
}

void drawTabBar(WindowState& state, const std::vector<TabPage>& pages, bool (*blocksLeave)(Tab)) QN_REQUIRES(uiThread) {
    if (!ImGui::BeginTabBar("MainTabs", ImGuiTabBarFlags_NoTooltip)) return;
    for (const TabPage& row : pages) {
        const bool open = ImGui::BeginTabItem(row.label, nullptr, tabItemFlags(state, row.tab));
        takeQuickClick();
        // "A opens it and moves you into it": the tab's page takes the focus once it is shown.
        if (ImGui::IsItemFocused() && acceptPressed()) state.focusTabBody = true;
        if (!open) continue;
        if (visitSelectedTab(state, row.tab, blocksLeave)) sounds::play(sounds::Event::Switch);
        if (state.navFocusPending) {
            state.navFocusPending = false;
            restoreNavFocus();  // the last item is this tab's header
        }
        const float bodyHeight = -0.9f * ImGui::GetFrameHeightWithSpacing();
        compat::BeginChild("TabBody", ImVec2(0.0f, bodyHeight), compat::ChildFlags_NavFlattened,
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        if (state.focusTabBody && row.tab != Tab::Library) {
            state.focusTabBody = false;
            ImGui::SetKeyboardFocusHere(0);
        }
        row.draw();
        ImGui::EndChild();
        ImGui::EndTabItem();
    }
    state.tabRequestPending = false;
    ImGui::EndTabBar();
}

}  // namespace

void drawTabbedWindow(const std::vector<TabPage>& pages, bool (*blocksLeave)(Tab), void (*menuBar)(),
                      void (*statusLine)()) QN_REQUIRES(uiThread) {
    WindowState& state = windowState();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos, ImGuiCond_Always, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   (menuBar != nullptr ? ImGuiWindowFlags_MenuBar : 0);
    ImGui::Begin("Quarn", nullptr, flags);
    ImGui::PopStyleVar(2);

    if (menuBar != nullptr && ImGui::BeginMenuBar()) {
        menuBar();
        ImGui::EndMenuBar();
    }
    drawTabBar(state, pages, blocksLeave);
    state.mainWindowFocused = ImGui::IsWindowFocused();
    if (statusLine != nullptr) statusLine();
    ImGui::End();
}

}  // namespace qn::ui
