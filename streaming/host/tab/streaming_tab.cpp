/*
 * Draws the Streaming page as two columns, hosting on the left and joining on the right, both
 * working on one shared StreamingTabState. Addresses are renewed before anything is drawn, and the
 * copies of requests, players and devices partway down the host column, ahead of the sections that
 * list them. Buttons act on the host directly, and those that change its lists set
 * refreshRequested instead of editing the copies. Picture limits are kept in Settings and not in
 * the tab state. The join side stores its choices and hands host, seat and program to the
 * streaming window.
 */
#include "streaming/host/tab/streaming_tab.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <nlohmann/json.hpp>

#include "app/ui/first_run_checks.h"
#include "app/ui/imgui_compat.h"
#include "app/ui/shell.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "streaming/host/tab/address_lines.h"
#include "streaming/host/tab/players_panel.h"
#include "streaming/host/tab/remote_coop_panel.h"
#include "streaming/host/tab/streaming_tab_state.h"
#include "streaming/host/tab/streaming_window.h"

namespace qn {

namespace {

// The picture choices and what each stores; a stored value found in neither shows index 1.
constexpr const char* kPictureItems[] = {"720p", "1080p", "1440p", "Monitor size"};
// Paired by position with kPictureItems, so an entry added to one must go to the same place in the
// other: "1440p" is index 2 and stores 1440, "Monitor size" stores 0.
constexpr int kPictureHeights[] = {720, 1080, 1440, 0};
constexpr const char* kBitrateItems[] = {"4 Mbps", "8 Mbps", "12 Mbps", "20 Mbps", "30 Mbps"};
constexpr int kBitrates[] = {4, 8, 12, 20, 30};
// The index itself is saved as Streaming.JoinSeat and passed on when joining: 0 is the next open
// seat, 1 to 8 the player number. Reordering the items would change the meaning of seats already
// saved.
constexpr const char* kSeatItems[] = {"Next open seat", "Player 1", "Player 2", "Player 3", "Player 4",
                                      "Player 5",       "Player 6", "Player 7", "Player 8"};

// The fallback of 1 needs a table of at least two entries. A stored height of 900 shows as 1080p,
// and a stored bitrate of 25 as 8 Mbps.
template <size_t N>
int choiceIndex(const int (&values)[N], int stored) {
    for (size_t i = 0; i < N; ++i) {
        if (values[i] == stored) return static_cast<int>(i);
    }
    return 1;
}

void drawHostingButton(StreamingTabState& state) QN_REQUIRES(uiThread) {
    if (state.hosting) {
        if (ui::dangerButton("Stop Hosting")) {
            host::stop();
            // Cleared at once, so the send rate, players and remote co-op are already left out of
            // the rest of this frame.
            state.hosting = false;
            state.refreshRequested = true;
            logActivity("Hosting stopped.");
        }
    } else if (ui::accentButton("Start Hosting")) {
        startHosting();
    }
    ui::helpMarker(
        "This PC is Player 1 on its own controller unless you pick a device as Player 1. The picture is sent at up "
        "to Max picture, over UDP on the same network (TCP otherwise). Paired phones and computers can also use the "
        "mouse and keyboard here. For friends in another house, use Remote co-op below, or Tailscale and the 100.x "
        "address.");
}

// Read every frame, so a change made elsewhere shows at once. Both keys are written together from
// what the two choices show, and a running host takes the new limits without a restart.
void drawPictureChoices() QN_REQUIRES(uiThread) {
    Settings& settings = Settings::instance();
    int picture = choiceIndex(kPictureHeights, settings.getInt("Streaming.MaxHeight", 1080));
    int bitrate = choiceIndex(kBitrates, settings.getInt("Streaming.BitrateMbps", 8));
    ImGui::SetNextItemWidth(ui::scale(130.0f));
    bool changed = ImGui::Combo("Max picture", &picture, kPictureItems, IM_ARRAYSIZE(kPictureItems));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ui::scale(110.0f));
    // The |= runs the second combo whatever the first returned; a short-circuiting || would leave
    // it undrawn in the frame where the first one changed.
    changed |= ImGui::Combo("Bitrate", &bitrate, kBitrateItems, IM_ARRAYSIZE(kBitrateItems));
    if (!changed) return;
    // An unlisted stored value is replaced as soon as either choice changes: with 900 stored,
    // picking 12 Mbps writes 1080 and 12.
    settings.set("Streaming.MaxHeight", kPictureHeights[picture]);
    settings.set("Streaming.BitrateMbps", kBitrates[bitrate]);
    host::setStreamLimits(kPictureHeights[picture], kBitrates[bitrate]);
}

void drawSendRate(const StreamingTabState& state) {
    if (!state.hosting) return;
    const int32_t rate = host::currentBitrate();
    // A rate of zero draws no line at all. Otherwise the rate is in bits per second, so 7460000
    // reads "Sending 7.5 Mbps".
    if (rate == 0) return;
    char line[48];
    snprintf(line, sizeof line, "Sending %.1f Mbps", rate / 1000000.0);
    ui::textDisabledWrapped(line);
}

void drawVirtualPadsCheck(StreamingTabState& state) {
    if (virtualPadsAvailable(state)) return;
    ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.30f, 1.0f), "Virtual controllers (uinput) are not available.");
    ui::textWrapped("Without it the picture still streams, but the other player's controller can't reach games.");
    if (ImGui::SmallButton("Set up uinput")) input::showUinputSetup();
}

void drawAddresses(StreamingTabState& state) QN_REQUIRES(uiThread) {
    ImGui::Spacing();
    ImGui::TextUnformatted("Addresses the other computer can use:");
    if (state.addresses.empty()) ui::textDisabledWrapped("No network connection found.");
    for (const std::string& line : state.addresses) {
        // Each row has a button labelled "Copy", so the line's text serves as the id that tells
        // them apart.
        ImGui::PushID(line.c_str());
        // Copy copies the address itself, shown masked or not.
        ImGui::BulletText("%s", shownAddresses(state, line).c_str());
        ImGui::SameLine();
        if (ImGui::SmallButton("Copy")) ui::copyToClipboard(bareAddress(line));
        ImGui::PopID();
    }
    ui::textDisabledWrapped(
        "Same Wi-Fi or Ethernet: use the LAN address. Different houses: install Tailscale on both and use the 100.x "
        "address.");
}

void drawPairingRequests(StreamingTabState& state) QN_REQUIRES(uiThread) {
    // Takes the list drawn in the previous frame and stores the current one for the next. This has
    // to come before the early return: otherwise an emptied list would leave old requests behind,
    // and one that came back later would count as already seen.
    const std::vector<host::PairRequest> onScreen = std::exchange(state.requestsOnScreen, state.pendingRequests);
    if (state.pendingRequests.empty()) return;
    ImGui::Spacing();
    ImGui::TextUnformatted("Pairing requests");
    for (const host::PairRequest& request : state.pendingRequests) {
        ImGui::PushID(request.deviceId.c_str());
        // A name anyone may take: the address beside it tells two devices of one name apart.
        ImGui::TextUnformatted(shownAddresses(state, request.name + " (" + request.address + ")").c_str());
        ImGui::SameLine();
        if (ui::accentButton("Pair")) {
            // Pairs the request as the row showed it when clicked; one that changed since (or
            // only came this frame) is shown again, not paired.
            const auto seen = std::find_if(onScreen.begin(), onScreen.end(), [&](const host::PairRequest& r) {
                // Matched by device id alone, so the entry found may differ from the current row
                // in name or address. That earlier entry is what goes to approvePairing, which
                // lets a changed request be told from the one that was read.
                return r.deviceId == request.deviceId;
            });
            if (seen != onScreen.end() && host::approvePairing(*seen)) logActivity("Paired with " + seen->name + ".");
            // Set whether or not the pairing succeeded, so a refused row is also brought up to
            // date. Only the flag changes here, since rebuilding pendingRequests inside this loop
            // would invalidate the request being drawn.
            state.refreshRequested = true;
        }
        ImGui::SameLine();
        if (ImGui::Button("Ignore")) {
            host::dismissPairRequest(request.deviceId);
            state.refreshRequested = true;
        }
        ImGui::PopID();
    }
}

void drawPairedDevices(StreamingTabState& state) {
    if (state.pairedDevices.empty()) return;
    // The fixed id keeps the node open or closed while the count in its label changes.
    if (!ImGui::TreeNode("pairedlist", "Paired devices (%d)", static_cast<int>(state.pairedDevices.size()))) return;
    ui::textDisabledWrapped("These can rejoin without asking again. Forget one to make it ask next time.");
    for (const host::Device& device : state.pairedDevices) {
        ImGui::PushID(device.deviceId.c_str());
        ImGui::BulletText("%s", device.name.c_str());
        ImGui::SameLine();
        if (ImGui::SmallButton("Forget")) {
            host::forgetDevice(device.deviceId);
            // As with the pairing requests, the list is left alone while it is being walked, and
            // the forgotten device goes with a later refresh.
            state.refreshRequested = true;
        }
        ImGui::PopID();
    }
    ImGui::TreePop();
}

void drawActivity(StreamingTabState& state, float height) QN_REQUIRES(uiThread) {
    ImGui::Spacing();
    ImGui::TextUnformatted("Activity");
    compat::BeginChild("log", ImVec2(0, height), compat::ChildFlags_Border, 0);
    // Lines are stored as logged and pass through shownAddresses at drawing time, so hiding
    // addresses also applies to lines already in the log.
    for (const std::string& line : state.activity) ui::textDisabledWrapped(shownAddresses(state, line));
    ImGui::EndChild();
}

void drawHostControls(StreamingTabState& state) QN_REQUIRES(uiThread) {
    drawHostingButton(state);
    drawPictureChoices();
    drawSendRate(state);
    drawVirtualPadsCheck(state);
    drawAddresses(state);
    // Placed after the hosting button, so the refresh requested by Stop Hosting can be met in the
    // same frame, and before the sections that loop over the copies. Requests made by Pair, Ignore
    // or Forget come later in the frame and wait for the next one.
    refreshSnapshotsIfDue(state);
    drawPairingRequests(state);
    if (state.hosting) {
        ImGui::Spacing();
        drawStreamingPlayers();
        ImGui::Spacing();
        drawRemoteCoop();
    }
    drawPairedDevices(state);
}

// The controls scroll above the Activity box, which keeps a few lines in sight at any window size:
// with a player in, the controls alone are taller than the column of a 1320x840 window.
void drawHostColumn(StreamingTabState& state) QN_REQUIRES(uiThread) {
    ImGui::TextUnformatted("Host this PC");
    ImGui::Separator();
    const ImGuiStyle& style = ImGui::GetStyle();
    // Room for what drawActivity puts above its box: the gap after the controls, the Spacing call
    // and the heading line. With a spacing of 4 and a line of 17 including its spacing, that is
    // 25.
    const float label = style.ItemSpacing.y * 2.0f + ImGui::GetTextLineHeightWithSpacing();
    // The controls' height is the one measured in the previous frame, because this frame's is
    // known only after they are drawn. The split therefore follows a change, such as a player
    // joining, one frame late.
    const HostColumnHeights heights =
        hostColumnHeights(ImGui::GetContentRegionAvail().y, state.hostControlsHeight, label,
                          ImGui::GetTextLineHeightWithSpacing(), style.WindowPadding.y * 2.0f);
    compat::BeginChild("controls", ImVec2(0, heights.controls), compat::ChildFlags_NavFlattened, 0);
    drawHostControls(state);
    // Must be read before EndChild, while the cursor still belongs to the controls. The cursor
    // position includes scrolling, so this is the full content height even when part is out of
    // sight; the subtraction drops the spacing after the last item.
    state.hostControlsHeight = ImGui::GetCursorPosY() - style.ItemSpacing.y;
    ImGui::EndChild();
    drawActivity(state, heights.activity);
}

void drawJoinColumn(StreamingTabState& state) QN_REQUIRES(uiThread) {
    ImGui::TextUnformatted("Join another computer");
    ImGui::Separator();
    ui::textWrapped(
        "Type the host's IP address, or paste a remote co-op invite line (QUARN1 ...). The game opens in its own "
        "window; your controller is sent to the host.");
    // With addresses hidden the typed host shows as dots but while it is being typed.
    const bool typing = ImGui::GetActiveID() == ImGui::GetID("##joinhost");
    // The id compared above matches only if it is made from the field's own label and under the
    // same id stack. If the two labels drifted apart, the field would stay dotted while being
    // typed in.
    const ImGuiInputTextFlags masked = addressesHidden(state) && !typing ? ImGuiInputTextFlags_Password : 0;
    ui::inputTextWithHint("##joinhost", "Host IP or invite line", &state.joinHost, masked, -1.0f);
    ImGui::SetNextItemWidth(ui::scale(200.0f));
    if (ImGui::Combo("Seat", &state.joinSeat, kSeatItems, IM_ARRAYSIZE(kSeatItems))) {
        // Saved when picked, so the seat is remembered even if Join is not pressed.
        Settings::instance().set("Streaming.JoinSeat", state.joinSeat);
    }
    if (ui::accentButton("Join")) {
        // Stored trimmed; the field keeps what was typed.
        Settings::instance().set("Streaming.LastJoinHost", trim(state.joinHost));
        openStreamingWindow(state.joinHost, state.joinSeat, state.windowProgram);
    }
    ImGui::SameLine();
    if (ImGui::Button("Open Streaming Window")) openStreamingWindow("", state.joinSeat, state.windowProgram);
    ImGui::Spacing();
    ui::textDisabledWrapped(
        "The first time, the host asks whether to let this PC in: click Pair on its Streaming tab (or in its "
        "streaming window, where it hosts with Host this PC). Leave or Esc in the streaming window disconnects.");
    ui::textDisabledWrapped(
        "No controller? Click the streaming window and use WASD to move, arrows for the d-pad, Space A, C B, F X, R "
        "Y, Q / E bumpers, Shift / Ctrl triggers, Enter Start, Backspace Select. Press I if the picture is upside "
        "down.");
    ui::textDisabledWrapped("Audio buffer, sync tolerance and Hide IP addresses are under Settings in the streaming window.");
    ImGui::Spacing();
    ui::textDisabledWrapped(
        "If Join fails, check the IP, that the host is hosting, and that the firewall allows ports 28765 to 28770.");
}

}  // namespace

void drawStreamingTab() QN_REQUIRES(uiThread) {
    StreamingTabState& state = streamingTabState();
    // Comes first so that drawAddresses lists the renewed addresses in this same frame.
    refreshAddressesIfDue(state);
    compat::BeginChild("streaming", ImVec2(0, 0), compat::ChildFlags_NavFlattened, 0);

    ImFont* heading = ui::windowState().headingFont;
    // The push and the pop test the same pointer, which keeps the font stack balanced; without a
    // heading font the title uses the current one.
    if (heading != nullptr) ImGui::PushFont(heading);
    ImGui::TextUnformatted("Streaming");
    if (heading != nullptr) ImGui::PopFont();
    ui::textWrapped(
        "Couch co-op for up to 8 players. The host streams its screen and audio; each player's controller shows up on "
        "the host as a virtual Xbox pad. Players can join from a Mac running Quarn, another PC, or the Quarn phone "
        "app.");

    const int columns = compat::ChildFlags_Border | compat::ChildFlags_NavFlattened;
    // The gap between the columns is taken off before halving: a width of 1000 with a spacing of 8
    // gives the host column 496, and the join column, whose width of 0 means the rest, also gets
    // 496.
    const float hostWidth = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) * 0.5f;
    // The columns are drawn even when clipped: the host column also keeps the copies fresh.
    compat::BeginChild("host", ImVec2(hostWidth, 0), columns, 0);
    drawHostColumn(state);
    // ImGui wants EndChild after each BeginChild whatever that returned, unlike combos, tables and
    // tree nodes, which are closed only when they opened.
    ImGui::EndChild();
    ImGui::SameLine();
    compat::BeginChild("join", ImVec2(0, 0), columns, 0);
    drawJoinColumn(state);
    ImGui::EndChild();

    ImGui::EndChild();
}

}  // namespace qn
