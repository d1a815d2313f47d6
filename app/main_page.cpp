/*
 * Builds the main page from callbacks: the tab table, the leave check, the menu bar and the status
 * line are all handed to `ui::drawTabbedWindow`. The status text is worked out anew on each draw
 * from the recent messages. The overlay pass is a separate call made after the page in the same
 * frame, and its order matters at the end.
 */
#include "app/main_page.h"

#include <imgui.h>

#include "app/main_menus.h"
#include "app/ui/first_run_checks.h"
#include "app/ui/imgui_window.h"
#include "app/ui/input_mode.h"
#include "app/ui/messages.h"
#include "app/ui/keyboard_window.h"
#include "app/ui/sounds.h"
#include "app/ui/tab_pages.h"
#include "covers/ui/cover_popups.h"
#include "emulators/tab/emulators_tab.h"
#include "foundation/contracts.h"
#include "library/ui/library_tab.h"
#include "storefronts/ui/storefront_windows.h"
#include "streaming/host/tab/streaming_tab.h"

namespace qn {

const std::vector<ui::TabPage>& mainTabs() {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const std::vector<ui::TabPage> tabs = {
        {"Library", Tab::Library, drawLibraryTab},
        {"Emulators", Tab::Emulators, drawEmulatorsTab},
        {"Streaming", Tab::Streaming, drawStreamingTab},
    };
    return tabs;
}


std::string statusLineText(const std::vector<StatusMessage>& recent) {
    // Walks from newest to oldest, so the newest problem wins: news A, problem B, news C gives B.
    // Without a problem the last entry, C, is shown.
    for (auto line = recent.rbegin(); line != recent.rend(); ++line) {
        if (line->weight == StatusWeight::Problem) return line->text;
    }
    return recent.empty() ? std::string() : recent.back().text;
}

namespace {

void drawMenuBar() {
    if (ImGui::BeginMenu("File", true)) {
        drawFileMenu();
        // ImGui wants `EndMenu` only after a `BeginMenu` that returned true, so it stays inside
        // the branch.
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
}

void drawStatusLine() {
    const std::string text = statusLineText(recentStatus());
    // Reported before the early return, so an empty line is noted too.
    ui::noteStatusLine(text);
    if (text.empty()) {
        // An empty text still takes up one line of height, so the layout does not shift when a
        // message comes or goes.
        ImGui::TextUnformatted("");
        return;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    // Drawn unformatted because a message may contain a percent sign.
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

}  // namespace

void drawMainPage() QN_REQUIRES(uiThread) {
    ui::drawTabbedWindow(mainTabs(), libraryBlocksLeave, drawMenuBar, drawStatusLine);
}

namespace ui {

void drawOverlays() QN_REQUIRES(uiThread) {
    input::updateInputMode();
    drawCoverPopups();
    drawStorefrontWindows();
    input::drawFirstRunChecks();
    sounds::drawSettingsPage();
    input::drawKeyboard();
    // Last: a window that appears in the frame a message first opens must come before it (the
    // library places a new window behind the modal it finds, and finds none that opened this frame).
    drawMessages();
}

}  // namespace ui
}  // namespace qn
