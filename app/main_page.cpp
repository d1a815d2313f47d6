#include "app/main_page.h"

#include <imgui.h>

#include "app/imgui_compat.h"
#include "app/main_menus.h"
#include "app/ui/first_run_checks.h"
#include "app/ui/input_mode.h"
#include "app/ui/messages.h"
#include "app/ui/onscreen_keyboard.h"
#include "app/ui/sounds.h"
#include "app/ui/widgets.h"
#include "covers/cover_popups.h"
#include "emulators/emulators_tab.h"
#include "library/ui/library_tab.h"
#include "storefronts/storefront_windows.h"
#include "streaming/host/tab/streaming_tab.h"

namespace qn {

const std::vector<MainTab>& mainTabs() {
    static const std::vector<MainTab> tabs = {
        {"Library", Tab::Library, drawLibraryTab},
        {"Emulators", Tab::Emulators, drawEmulatorsTab},
        {"Streaming", Tab::Streaming, drawStreamingTab},
    };
    return tabs;
}

int mainTabItemFlags(const ui::WindowState& state, Tab row) {
    return state.tabRequestPending && state.requestedTab == row ? ImGuiTabItemFlags_SetSelected : 0;
}

bool visitSelectedTab(ui::WindowState& state, Tab row, bool (*blocksLeave)(Tab)) {
    if (state.currentTab == Tab::Library && row != Tab::Library && !state.tabRequestPending && blocksLeave(row)) {
        // The library keeps the user and asks its own question, which switches once answered.
        ui::requestTab(Tab::Library);
    }
    const bool switched = row != state.currentTab;
    if (switched && state.controllerMode && state.mainWindowFocused) state.focusTabBody = true;
    const bool playSound = switched && !state.tabRequestPending;
    state.currentTab = row;
    return playSound;
}

std::string statusLineText(const std::vector<StatusMessage>& recent) {
    return recent.empty() ? std::string() : recent.back().text;
}

namespace {

void drawMenuBar() {
    if (!ImGui::BeginMenuBar()) return;
    if (ImGui::BeginMenu("File", true)) {
        drawFileMenu();
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Settings", true)) {
        drawSettingsMenu();
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Help", true)) {
        drawHelpMenu();
        ImGui::EndMenu();
    }
    ImGui::EndMenuBar();
}

void drawTabBar(ui::WindowState& state) {
    if (!ImGui::BeginTabBar("MainTabs", ImGuiTabBarFlags_NoTooltip)) return;
    for (const MainTab& row : mainTabs()) {
        if (!ImGui::BeginTabItem(row.label, nullptr, mainTabItemFlags(state, row.tab))) continue;
        if (visitSelectedTab(state, row.tab, libraryBlocksLeave)) sounds::play(sounds::Event::Switch);
        if (state.navFocusPending) {
            state.navFocusPending = false;
            ui::restoreNavFocus();  // the last item is this tab's header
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

void drawStatusLine() {
    const std::string text = statusLineText(recentStatus());
    if (text.empty()) {
        ImGui::TextUnformatted("");
        return;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

}  // namespace

void drawMainPage() {
    ui::WindowState& state = ui::windowState();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos, ImGuiCond_Always, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_MenuBar |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("Quarn", nullptr, flags);
    ImGui::PopStyleVar(2);

    drawMenuBar();
    drawTabBar(state);
    state.mainWindowFocused = ImGui::IsWindowFocused();
    drawStatusLine();
    ImGui::End();
}

namespace ui {

void drawOverlays() {
    input::updateInputMode();
    drawCoverPopups();
    drawStorefrontWindows();
    drawMessages();
    input::drawFirstRunChecks();
    sounds::drawSettingsPage();
    input::drawKeyboard();
}

}  // namespace ui
}  // namespace qn
