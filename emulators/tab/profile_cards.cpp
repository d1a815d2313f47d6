/*
 * Draws one row per sidebar profile, with the card on the left and its handle on the right, and
 * lets the user reorder them. drawProfileCards reads the order and the link groups once per call,
 * then has drawCardBody fill each card and drawHandle add the controls. Drops and arrow clicks
 * only record a ProfileMove, which is carried out after the loop. Row indexes are therefore valid
 * for the whole pass, and the new order shows the next time the list is drawn.
 */
#include "emulators/tab/profile_cards.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "emulators/tab/emulator_card.h"
#include "foundation/contracts.h"
#include "library/logic/collections.h"
#include "library/logic/profiles.h"
#include "library/model/store.h"
#include "library/scan/link_groups.h"

namespace qn {
namespace {

// Drag source and drop target must use the same string, or ImGui does not deliver the payload.
constexpr const char* kPayloadType = "QN_PROFILE_CARD";

// A move asked for while the cards were drawn; the last one asked for wins.
struct ProfileMove {
    // Both are indexes into the rows drawn in this pass.
    int32_t from = 0;
    int32_t to = 0;
};

void drawRecentCard() QN_REQUIRES(uiThread) {
    drawHeading("Recent");
    ui::textDisabledWrapped("Your most recently played games, newest first.");
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Games shown");
    ImGui::SameLine();
    // A copy read anew on each draw: the widget edits the copy, and the setting is written only
    // when the input reports a change.
    int limit = profiles::recentLimit();
    ImGui::SetNextItemWidth(ui::scale(110.0f));
    if (ImGui::InputInt("##recentlimit", &limit, 1, 10)) profiles::setRecentLimit(limit);
    ImGui::SameLine(0.0f, ui::scale(24.0f));
    // The setting stores "hidden" while the box shows the opposite, so the value is inverted on
    // reading and again on writing.
    bool shown = !profiles::recentHidden();
    if (ImGui::Checkbox("Show in Library", &shown)) profiles::setRecentHidden(!shown);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Hide or show Recent in the Library sidebar");
}

// The last group with that id, as the sidebar would show it.
const links::Group* findGroup(const std::vector<links::Group>& groups, const std::string& id) {
    const links::Group* found = nullptr;
    for (const links::Group& group : groups) {
        if (group.id == id) found = &group;
    }
    return found;
}

// A case that finds its profile draws it and returns; an emulator, group or collection that no
// longer exists breaks out to the placeholder at the end.
void drawCardBody(Store& store, const profiles::Key& key, const std::vector<links::Group>& groups, float h)
    QN_REQUIRES(uiThread, store.mutex) {
    switch (key.kind) {
    case profiles::kRecent: drawRecentCard(); return;
    case profiles::kAll:
        drawHeading("All");
        ui::textDisabledWrapped("Every game in the library.");
        return;
    case profiles::kPcGames:
        drawHeading("PC Games");
        ui::textDisabledWrapped("PC programs and storefront games.");
        return;
    case profiles::kEmulator:
        if (Emulator* emulator = store.findEmulator(key.id)) {
            drawEmulatorCard(store, emulator, h);
            return;
        }
        break;
    case profiles::kGroup:
        if (const links::Group* group = findGroup(groups, key.id)) {
            drawHeading("\xE2\x9B\x93 " + group->name);
            const float indent = ui::scale(18.0f);
            ImGui::Indent(indent);
            // Members start further right by the indent, so each is given that much less: at scale
            // 1, an h of 600 becomes 582.
            for (Emulator* member : group->members) drawEmulatorCard(store, member, h - indent);
            ImGui::Unindent(indent);
            return;
        }
        break;
    case profiles::kCollection:
        if (std::optional<collections::Collection> collection = collections::find(key.id)) {
            drawHeading(collection->name);
            ui::textDisabledWrapped("Collection. Edit it in Library \xE2\x86\x92 Collections.");
            return;
        }
        break;
    default: break;
    }
    // Gone meanwhile: the row keeps its handle so it can still be moved.
    ImGui::Dummy(ImVec2(1.0f, 1.0f));
}

// Writes to move only when an arrow is clicked, so a request from an earlier row survives the rows
// after it.
void drawHandle(int32_t i, int32_t n, std::optional<ProfileMove>& move) {
    ImGui::BeginGroup();
    ImGui::Button("::");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Drag onto another profile to move it there");
    if (ImGui::BeginDragDropSource()) {
        // ImGui copies the payload bytes, so passing the address of a parameter is fine although
        // the drag lasts many frames.
        ImGui::SetDragDropPayload(kPayloadType, &i, sizeof(i));
        ImGui::TextUnformatted("Drop on a profile to move here");
        ImGui::EndDragDropSource();
    }
    ImGui::SameLine();
    // The last row cannot go down: with n = 3, row 2 gives 3 >= 3. This and the check for row 0
    // below keep the target within the list.
    ImGui::BeginDisabled(i + 1 >= n);
    if (ImGui::ArrowButton("down", ImGuiDir_Down)) move = ProfileMove{i, i + 1};
    ImGui::EndDisabled();
    // Without this flag a disabled arrow would show no tooltip.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Move down");
    ImGui::SameLine();
    ImGui::BeginDisabled(i == 0);
    if (ImGui::ArrowButton("up", ImGuiDir_Up)) move = ProfileMove{i, i - 1};
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Move up");
    ImGui::EndGroup();
}

// Room for the handle column ("::" and two arrows) at the right of every card.
float handleColumnWidth() QN_REQUIRES(uiThread) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // The "::" text with its padding, two square arrow buttons and three gaps. With 10, 4, 20 and
    // 8 pixels that is 10 + 8 + 40 + 24 = 82, so at scale 1 the minimum of 96 is used.
    const float measured = ImGui::CalcTextSize("::").x + style.FramePadding.x * 2.0f + ImGui::GetFrameHeight() * 2.0f +
                           style.ItemSpacing.x * 3.0f;
    return std::max(ui::scale(96.0f), measured);
}

}  // namespace

void drawProfileCards(Store& store) QN_REQUIRES(uiThread, store.mutex) {
    const std::vector<profiles::Key> rows = profiles::orderedProfiles(store);
    const std::vector<links::Group> groups = links::groups(store);
    const int32_t n = static_cast<int32_t>(rows.size());
    std::optional<ProfileMove> move;
    for (int32_t i = 0; i < n; ++i) {
        const float x = ImGui::GetCursorPosX();
        // Where the handle column starts, measured from the window's left edge: x = 8, 800
        // available and a 96 wide column give 712.
        const float h = x + ImGui::GetContentRegionAvail().x - handleColumnWidth();
        // Every row repeats the same widget labels, so each needs its own id scope. Using the
        // profile's key instead of the index keeps the ids with the profile when rows move.
        ImGui::PushID(profiles::keyString(rows[static_cast<size_t>(i)]).c_str());
        ImGui::BeginGroup();
        drawCardBody(store, rows[static_cast<size_t>(i)], groups, h);
        ImGui::EndGroup();
        // Applies to the last item, which is the group just closed, so the whole card accepts a
        // drop; an item drawn in between would become the target instead.
        if (ImGui::BeginDragDropTarget()) {
            if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kPayloadType)) {
                int32_t from = 0;
                // The payload is untyped bytes, so its size is checked before it is copied out as
                // an index.
                if (payload->DataSize == sizeof(from)) {
                    std::memcpy(&from, payload->Data, sizeof(from));
                    move = ProfileMove{from, i};
                }
            }
            ImGui::EndDragDropTarget();
        }
        ImGui::SameLine(h);
        drawHandle(i, n, move);
        ImGui::Separator();
        ImGui::PopID();
    }
    // After every card was drawn in the old order.
    if (move) profiles::moveProfile(rows, rows, move->from, move->to);
}

}  // namespace qn
