// The "Sound Effects" window: the master switch, volume, retro style, and per event a switch, a
// preview and a custom WAV file.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "app/ui/imgui_compat.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/sounds.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/paths.h"

namespace qn::sounds {
namespace {

// One heading of the window with the event ids listed under it, in display order.
struct SoundGroup {
    const char* title;
    const char* description;
    std::vector<int> events;
};

// Built on the first call and kept. The three lists together hold the ids 0 to 8 once each, so
// every event gets exactly one row.
const std::vector<SoundGroup>& soundGroups() {
    static const std::vector<SoundGroup> groups = {
        {"Navigation & Movement", "Sounds that play as you move through the interface", {0, 1, 2, 3, 4}},
        {"Confirm & Open", "Sounds that play when you commit an action or open something", {5, 6, 7}},
        {"Cancel & Exit", "Sounds that play when you go back or close something", {8}},
    };
    return groups;
}

constexpr int kSelect = static_cast<int>(Event::Select);

// anyCustom is raised here but not cleared: the caller starts it at false and, after the last row,
// knows whether at least one event has its own file.
void drawEventRow(int event, bool& anyCustom) QN_REQUIRES(uiThread) {
    // The rows share button labels such as "Preview"; the event id on ImGui's ID stack keeps their
    // widgets apart.
    ImGui::PushID(event);
    bool on = isEventOn(event);
    if (ImGui::Checkbox(eventDisplayName(event), &on)) setEventOn(event, on);

    // Read before the buttons, so after an import or a reset the rest of this row still shows the
    // old path for one frame.
    const std::string custom = customPath(event);
    const bool hasCustom = !custom.empty();
    anyCustom = anyCustom || hasCustom;
    const float blockWidth = ui::scale(hasCustom ? 280.0f : 210.0f);
    ImGui::SameLine();
    const float x = ImGui::GetCursorPosX();
    // Right-aligns the buttons: with x at 200, 300 available and a block of 210 they start at 290.
    // In a narrow window the max keeps them from sliding back over the checkbox.
    ImGui::SetCursorPosX(std::max(x, x + ImGui::GetContentRegionAvail().x - blockWidth));
    if (ImGui::Button("Preview")) preview(event);
    ImGui::SameLine();
    if (ImGui::Button("Choose WAV...")) {
        std::optional<std::string> chosen = ui::pickFile(std::string("Choose a sound for ") + eventDisplayName(event),
                                                         {{"WAV sound", "*.wav"}}, {});
        std::string why;
        // A successful import clears the earlier message and a failed one replaces it; with no
        // file chosen it stays as it was.
        if (chosen) lastImportError() = importCustom(event, *chosen, why) ? std::string() : why;
    }
    if (hasCustom) {
        ImGui::SameLine();
        if (ImGui::Button("Reset")) resetCustom(event);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Use Quarn's sound");
    }
    std::string description = eventDescription(event);
    if (hasCustom) description += "\nCustom: " + fileName(custom);
    ui::textDisabledWrapped(description);
    ImGui::PopID();
}

}  // namespace

void drawSettingsPage() QN_REQUIRES(uiThread) {
    // A reference to the module's flag, so ImGui's close button and "Done" both write straight to
    // it.
    bool& open = settingsPageOpen();
    if (!open) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(ui::scale(640.0f), ui::scale(680.0f)), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (ImGui::Begin("Sound Effects", &open, ImGuiWindowFlags_NoCollapse)) {
        bool enabled = isEnabled();
        if (ImGui::Checkbox("Sound effects", &enabled)) {
            setEnabled(enabled);
            // Comes after setEnabled, because preview stays silent while the master switch is off.
            if (enabled) preview(kSelect);
        }
        ImGui::BeginDisabled(!enabled);

        // Rounded, not truncated: 0.29 * 100.0 comes out just below 29 and would show as 28.
        int percent = static_cast<int>(std::lround(volume() * 100.0));
        ImGui::SetNextItemWidth(ui::scale(280.0f));
        if (ImGui::SliderInt("Volume", &percent, 0, 100, "%d%%")) setVolume(percent / 100.0);
        // The volume is stored at each change of the slider, but the sample sound waits until the
        // slider is let go.
        if (ImGui::IsItemDeactivatedAfterEdit()) preview(kSelect);

        bool retroOn = retro();
        if (ImGui::Checkbox("Retro sounds", &retroOn)) {
            setRetro(retroOn);
            preview(kSelect);
        }
        ui::textDisabledWrapped("Chiptune versions of Quarn's sounds, like the companion's Retro style.");
        ui::textDisabledWrapped(
            "Each sound can play your own WAV file instead (up to 2 MB). A custom sound plays with Retro sounds on too.");
        if (!lastImportError().empty()) ui::textWrapped(lastImportError());

        bool anyCustom = false;
        for (const SoundGroup& group : soundGroups()) {
            ImGui::Spacing();
            compat::SeparatorText(group.title);
            ui::textDisabledWrapped(group.description);
            for (int event : group.events) drawEventRow(event, anyCustom);
        }
        ImGui::Spacing();
        if (anyCustom && ImGui::Button("Use Quarn's Sounds for All")) {
            // resetCustom returns early for events without a custom file, so those cause no write.
            for (int event = 0; event < 9; ++event) resetCustom(event);
        }
        ImGui::EndDisabled();
        ImGui::Separator();
        if (ui::accentButton("Done") || ui::cancelPressedInWindow()) open = false;
    }
    // ImGui needs End after each Begin, even when Begin returned false and the contents were
    // skipped.
    ImGui::End();
}

}  // namespace qn::sounds
