/*
 * Draws a Player 1 combo and, below it, a table row for each joined player with seat, name, kind
 * and a Remove button. Everything shown comes from the shared tab state, while picks go straight
 * to the host and leave that state untouched here. A pick therefore shows once the copies have
 * been renewed, not at the click itself.
 */
#include "streaming/host/tab/players_panel.h"

#include <imgui.h>

#include <algorithm>

#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "streaming/host/tab/streaming_tab_state.h"

namespace qn {

namespace {

// Sent to the host as a choice and also compared with the choice it reports, so changing the text
// here alone would break the "This PC" match.
constexpr const char* kLocalDevice = "host-local";
constexpr const char* kSeatNames[] = {"Player 1", "Player 2", "Player 3", "Player 4",
                                      "Player 5", "Player 6", "Player 7", "Player 8"};

void drawPlayerOneChoice(const StreamingTabState& state) QN_REQUIRES(uiThread) {
    const std::string preview = playerOnePreview(state.hostPlayerId, state.pairedDevices);
    ImGui::SetNextItemWidth(ui::scale(240.0f));
    if (!ImGui::BeginCombo("Player 1", preview.c_str())) return;
    // Every choice is handed on, also the one already made.
    if (ImGui::Selectable("This PC", state.hostPlayerId == kLocalDevice)) host::setHostPlayer(kLocalDevice);
    for (const host::Device& device : state.pairedDevices) {
        // Two devices may share a name, and a Selectable takes its ImGui id from its label, so the
        // device id keeps them apart.
        ImGui::PushID(device.deviceId.c_str());
        if (ImGui::Selectable(device.name.c_str(), device.deviceId == state.hostPlayerId)) {
            host::setHostPlayer(device.deviceId);
        }
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

// Only a different seat is handed on: picking the one shown asks the host nothing.
void drawSeatChoice(const host::Player& player) QN_REQUIRES(uiThread) {
    // The clamp keeps the array index in range: seat 3 gives index 2, "Player 3", and seat 0 or 11
    // would give the first or last name.
    const int shown = std::clamp(player.seat, 1, 8) - 1;
    ImGui::SetNextItemWidth(ui::scale(110.0f));
    if (!ImGui::BeginCombo("##seat", kSeatNames[shown])) return;
    for (int index = 0; index < 8; ++index) {
        // Selectable stays left of the && because it also draws the row; the other way round, the
        // current seat would be missing from the list. Index 4 asks for seat 5.
        if (ImGui::Selectable(kSeatNames[index], index == shown) && index != shown) {
            host::setDeviceSeat(player.deviceId, index + 1);
        }
    }
    ImGui::EndCombo();
}

}  // namespace

std::string playerOnePreview(const std::string& hostPlayerId, const std::vector<host::Device>& pairedDevices) {
    if (hostPlayerId == kLocalDevice) return "This PC";
    for (const host::Device& device : pairedDevices) {
        if (device.deviceId == hostPlayerId) return device.name;
    }
    return hostPlayerId;
}

// Any other kind falls through to "Phone", so a new kind needs its own line here.
const char* playerKindLabel(const std::string& kind) {
    if (kind == "localHost") return "This PC";
    if (kind == "computerGuest") return "Computer";
    return "Phone";
}

void drawStreamingPlayers() QN_REQUIRES(uiThread) {
    const StreamingTabState& state = streamingTabState();
    ImGui::TextUnformatted("Players");
    ui::helpMarker(
        "At most 8 players. This PC uses one slot when it is playing, so 7 devices can join. Another device can "
        "join only if you pick it as Player 1 in place of this PC (this PC then leaves the pad list). Each joined "
        "player gets a virtual Xbox pad; Linux numbers pads in the order they were plugged in.");
    drawPlayerOneChoice(state);
    if (state.players.empty()) {
        ui::textDisabledWrapped("Nobody has joined yet.");
        return;
    }
    if (!ImGui::BeginTable("seats", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) return;
    for (const host::Player& player : state.players) {
        // The seat combo and Remove have the same labels on each row, so their ids differ only
        // through this one.
        ImGui::PushID(player.deviceId.c_str());
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        drawSeatChoice(player);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(player.name.c_str());
        ImGui::TableNextColumn();
        ui::textDisabledWrapped(playerKindLabel(player.kind));
        ImGui::TableNextColumn();
        if (player.kind != "localHost" && ImGui::SmallButton("Remove")) host::removePlayer(player.deviceId);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

}  // namespace qn
