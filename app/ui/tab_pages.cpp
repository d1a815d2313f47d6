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
    // A tab asked for by a key shows its page's focus once it is the one shown (the frame after the
    // request, when the tab bar has switched); a request that switched nothing lets it go.
    if (switched && state.focusPageOnSwitch) state.focusTabBody = true;
    if (switched || !state.tabRequestPending) state.focusPageOnSwitch = false;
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

// The rectangle of the selected tab's body, drawn this frame; empty when none is.
void drawTabBar(WindowState& state, const std::vector<TabPage>& pages, bool (*blocksLeave)(Tab), ImRect& body)
    QN_REQUIRES(uiThread) {
    if (!ImGui::BeginTabBar("MainTabs", ImGuiTabBarFlags_NoTooltip)) return;
    for (const TabPage& row : pages) {
        const bool open = ImGui::BeginTabItem(row.label, nullptr, tabItemFlags(state, row.tab));
        takeQuickClick();
        // "A opens it and moves you into it": the tab's page takes the focus once it is shown.
        if (ImGui::IsItemFocused() && acceptPressed()) state.focusTabBody = true;
        // Down from a header goes to the first control of the page shown below, never to whatever
        // lies nearest (a panel scrolled up beside the page holds items close under the headers).
        if (ImGui::IsItemFocused() && navigationMoveAsked() == ImGuiDir_Down) {
            cancelNavigationMove();
            state.focusPageStart = true;
        }
        if (!open) continue;
        if (visitSelectedTab(state, row.tab, blocksLeave)) sounds::play(sounds::Event::Switch);
        if (state.navFocusPending) {
            state.navFocusPending = false;
            restoreNavFocus();  // the last item is this tab's header
        }
        const float bodyHeight = -0.9f * ImGui::GetFrameHeightWithSpacing();
        compat::BeginChild("TabBody", ImVec2(0.0f, bodyHeight), compat::ChildFlags_NavFlattened,
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
        body = ImGui::GetCurrentWindow()->Rect();
        if ((state.focusTabBody || state.focusPageStart) && row.tab != Tab::Library) {
            // Asked for by a key or the pad: the focus shows where it lands.
            state.focusTabBody = false;
            state.focusPageStart = false;
            ImGui::SetKeyboardFocusHere(0);
            compat::SetNavCursorVisible(true);
        }
        row.draw();
        ImGui::EndChild();
        ImGui::EndTabItem();
    }
    state.tabRequestPending = false;
    ImGui::EndTabBar();
}

// The main window and the tab's body draw no background: the frame is cleared with the body's
// colour (renderImGuiFrame), and the window's colour goes only where it shows, around the body. A
// fill over the whole window costs a software renderer a pass over every pixel (about 25 ms at
// 3840 x 2160), and each of the two was one.
void drawBackgroundAround(const ImRect& window, const ImRect& body) {
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_WindowBg);
    if (body.GetWidth() <= 0.0f || body.GetHeight() <= 0.0f) {
        list->AddRectFilled(window.Min, window.Max, colour);
        return;
    }
    list->AddRectFilled(window.Min, ImVec2(window.Max.x, body.Min.y), colour);
    list->AddRectFilled(ImVec2(window.Min.x, body.Max.y), window.Max, colour);
    list->AddRectFilled(ImVec2(window.Min.x, body.Min.y), ImVec2(body.Min.x, body.Max.y), colour);
    list->AddRectFilled(ImVec2(body.Max.x, body.Min.y), ImVec2(window.Max.x, body.Max.y), colour);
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
    // No background of its own: see drawBackgroundAround.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoBackground | (menuBar != nullptr ? ImGuiWindowFlags_MenuBar : 0);
    ImGui::Begin("Quarn", nullptr, flags);
    ImGui::PopStyleVar(2);

    if (menuBar != nullptr && ImGui::BeginMenuBar()) {
        menuBar();
        ImGui::EndMenuBar();
    }
    ImRect body;
    drawTabBar(state, pages, blocksLeave, body);
    state.mainWindowFocused = ImGui::IsWindowFocused();
    if (statusLine != nullptr) statusLine();
    const ImRect window = ImGui::GetCurrentWindow()->Rect();
    ImGui::End();
    drawBackgroundAround(window, body);
}

}  // namespace qn::ui
