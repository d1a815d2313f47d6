/*
 * Shows remote co-op as a start button while the relay is inactive, and otherwise as progress,
 * invite line, guest count and a stop button. It keeps no state of its own: a click acts on the
 * host, and the outcome is read from the relay status of a later frame.
 */
#include "streaming/host/tab/remote_coop_panel.h"

#include <imgui.h>

#include "app/ui/messages.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "streaming/host/host.h"
#include "streaming/host/tab/streaming_tab_state.h"

namespace qn {

std::string friendsConnectedText(int32_t count) {
    return std::to_string(count) + (count == 1 ? " friend connected" : " friends connected");
}

void drawRemoteCoop() QN_REQUIRES(uiThread) {
    // One status is taken for the whole panel, so its parts agree with each other within a frame.
    const host::RelayStatus relay = host::relayStatus();
    ImGui::TextUnformatted("Remote co-op");
    ui::helpMarker(
        "Friends in other houses join with an invite line, no router setup needed. Quarn runs a relay on port 8787 "
        "and opens an outbound path with Cloudflare's free connector (cloudflared, installed once). The picture "
        "adjusts to the slowest friend's connection. Friends on this PC's network connect straight to the relay.");
    // The starting flag is looked at only past this branch, so Cancel appears only for a relay
    // that is already active.
    if (!relay.active) {
        if (ImGui::Button("Start Remote Co-op")) {
            std::string error;
            if (!host::startRelay(error)) ui::showMessage("Remote co-op", error);
        }
        return;
    }
    if (!relay.statusText.empty()) ui::textWrapped(relay.statusText);
    if (!relay.inviteLine.empty()) {
        // A copy the field may select from; read-only, so it is never changed.
        std::string shown = relay.inviteLine;
        // The negative width ends the field 70 scaled units before the right edge, which leaves
        // room for Copy on the same line.
        ui::inputText("##invite", &shown, ImGuiInputTextFlags_ReadOnly, -ui::scale(70.0f));
        ImGui::SameLine();
        if (ImGui::Button("Copy")) {
            ui::copyToClipboard(relay.inviteLine);
            logActivity("Invite copied. Send it to your friends (up to 7).");
        }
    }
    if (relay.guestCount > 0) ui::textDisabledWrapped(friendsConnectedText(relay.guestCount));
    // Cancelling a start and ending a running relay are the same stop.
    if (ui::dangerButton(relay.starting ? "Cancel" : "End Remote Co-op")) host::stopRelay();
}

}  // namespace qn
