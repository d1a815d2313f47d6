/*
 * Both functions rebuild their widgets on each call and act on a click in the same call. They
 * share libraryState(): recommendationId names the suggestion the modal shows, and an empty id
 * means no modal. The recs functions hold the suggestions and the hidden ones. When that hidden
 * set changes, from either function, tilesSignature is cleared as well, which drops the signature
 * stored for the tiles shown before the change.
 */
#include "library/ui/discover.h"

#include <imgui.h>

#include "app/ui/imgui_compat.h"
#include "app/ui/web_links.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "extras/recommendation_actions.h"
#include "extras/suggestions.h"
#include "foundation/contracts.h"
#include "foundation/text.h"
#include "library/ui/cover_grid.h"
#include "library/ui/library_state.h"

namespace qn {

void drawDiscoverHeader() QN_REQUIRES(uiThread) {
    LibraryState& state = libraryState();
    if (const size_t hidden = recs::dismissedCount(); hidden > 0) {
        const std::string label = "Show " + std::to_string(hidden) + " hidden again";
        if (ImGui::Button(label.c_str())) {
            recs::resetDismissed();
            state.tilesSignature.clear();
        }
    }
    ui::textDisabledWrapped(
        "Games you don't own yet, picked from what you have and play. One also leads All. Store links may earn Quarn "
        "a commission at no extra cost to you.");
    ImGui::Spacing();
}

void drawRecommendedWindow() QN_REQUIRES(uiThread) {
    LibraryState& state = libraryState();
    if (state.recommendationId.empty()) return;
    const auto suggestion = recs::findSuggestion(state.recommendationId);
    // An id with no suggestion behind it is dropped, so later calls return at the first test
    // instead of looking it up again.
    if (!suggestion) {
        state.recommendationId.clear();
        return;
    }
    // ImGui takes the popup's identity from "###recwindow" alone; the words before it are only the
    // visible title.
    const char* popup = "Recommended###recwindow";
    // Has to be read before OpenPopup, which would make it false in every frame. It is true just
    // in the frame where the modal appears.
    const bool opening = !ImGui::IsPopupOpen(popup);
    ImGui::OpenPopup(popup);
    if (!ImGui::BeginPopupModal(popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    bool close = false;
    const ImVec2 cover(ui::scale(150.0f), ui::scale(225.0f));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // The draw list paints at absolute screen positions and does not move the layout cursor, so
    // Dummy reserves the cover's space, and min is read before Dummy moves the cursor on.
    ImGui::Dummy(cover);
    drawCover(ImGui::GetWindowDrawList(), recs::coverUrl(*suggestion), min, ImVec2(min.x + cover.x, min.y + cover.y),
              suggestion->title, ui::scale(8.0f), false);
    ImGui::SameLine();
    ImGui::BeginGroup();
    // The wrap position is measured from the window's left edge, so the cursor's X is added to
    // give a column 360 scaled units wide beside the cover.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ui::scale(360.0f));
    ImGui::TextUnformatted(suggestion->title.c_str());
    ImGui::TextDisabled("%s", suggestion->reason.c_str());
    if (!suggestion->blurb.empty()) {
        ImGui::Spacing();
        ImGui::TextWrapped("%s", suggestion->blurb.c_str());
    }
    if (!suggestion->tags.empty()) {
        ImGui::Spacing();
        ImGui::TextDisabled("%s", join(suggestion->tags, " \u00B7 ").c_str());
    }
    if (recs::hasAffiliateLink(*suggestion)) {
        ImGui::TextDisabled("Quarn may earn a commission if you buy through this link, at no extra cost to you.");
    }
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const std::string view = "View on " + recs::storeDisplayName(suggestion->store);
    // Focuses the next widget, the store button. Doing this in every frame would pull the focus
    // back whenever the user moved it.
    if (opening) ImGui::SetKeyboardFocusHere();
    if (ui::accentButton(view.c_str())) {
        openWebLink(recs::linkFor(*suggestion));
        close = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Not Interested")) {
        recs::dismiss(state.recommendationId);
        state.tilesSignature.clear();
        close = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Close")) close = true;
    if (compat::isEscapePressed(false) || compat::isGamepadKeyPressed(compat::GamepadKey::FaceRight, false)) close = true;
    // Closing waits until here so that the popup is still current and the id is still there for
    // dismiss. Clearing the id matters as much as CloseCurrentPopup: with it set, the next call
    // would open the popup again.
    if (close) {
        state.recommendationId.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace qn
