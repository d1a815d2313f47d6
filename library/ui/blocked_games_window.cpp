/*
 * Draws the table of blocked games and lets the user allow one or all of them again. The list is
 * loaded anew on each draw, and the buttons change the stored list, not the rows on screen, so an
 * allowed game leaves the table on the next frame. The open flag lives in the library state, where
 * the close button and the cancel key turn it off.
 */
#include "library/ui/blocked_games_window.h"

#include <imgui.h>

#include "app/ui/imgui_compat.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "covers/cover_time.h"
#include "emulators/blocked_games.h"
#include "foundation/contracts.h"
#include "library/ui/library_state.h"

namespace qn {

std::string removedAtText(double removedAt) {
    return removedAt > 0.0 ? covers::formatLocalTime(removedAt) : std::string();
}

void drawBlockedGamesWindow() QN_REQUIRES(uiThread) {
    LibraryState& state = libraryState();
    if (!state.blockedListOpen) return;
    ImGui::SetNextWindowSize(ImVec2(ui::scale(640.0f), ui::scale(460.0f)), ImGuiCond_FirstUseEver);
    if (!ImGui::Begin("Manage Blocked List", &state.blockedListOpen)) {
        // ImGui wants End after Begin even when Begin returns false, as it does for a collapsed
        // window.
        ImGui::End();
        return;
    }
    if (ui::cancelPressedInWindow()) state.blockedListOpen = false;
    // A local copy, so "Allow again" can change the stored list while the loop below still walks
    // these entries.
    const std::vector<BlockedGame> blocked = loadBlockedGames();
    ui::textWrapped(
        "Games you removed from the library. Scan Paths, storefront import and ROMM sync skip them until you allow "
        "them again.");
    if (blocked.empty()) {
        ui::textDisabledWrapped("Nothing is blocked.");
        ImGui::End();
        return;
    }
    if (ImGui::Button("Allow All Again")) clearBlockedGames();
    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY;
    if (ImGui::BeginTable("blocked", 4, flags)) {
        ImGui::TableSetupColumn("Title");
        ImGui::TableSetupColumn("Source");
        ImGui::TableSetupColumn("Removed");
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, ui::scale(110.0f));
        ImGui::TableHeadersRow();
        for (const BlockedGame& entry : blocked) {
            // The row buttons share one label, so the block key is what gives them separate ImGui
            // IDs.
            ImGui::PushID(entry.key.c_str());
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(entry.title.c_str());
            if (!entry.path.empty() && compat::BeginItemTooltip()) {
                ImGui::TextUnformatted(entry.path.c_str());
                ImGui::EndTooltip();
            }
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(entry.sourceName.c_str());
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(removedAtText(entry.removedAt).c_str());
            ImGui::TableNextColumn();
            if (ImGui::SmallButton("Allow again")) unblockKey(entry.key);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::End();
}

}  // namespace qn
