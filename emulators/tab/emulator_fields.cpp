/*
 * Draws the form fields straight over variables the caller owns, so an edit lands there at once.
 * The emulator itself changes only when writeFormFields is called, and nothing here saves it to
 * the store. A program picked with the button is handed back in ProgramPathInput and not written
 * into the path, which leaves that step to the caller.
 */
#include "emulators/tab/emulator_fields.h"

#include <imgui.h>

#include "app/ui/file_dialogs.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "emulators/launch_template.h"
#include "emulators/systems.h"
#include "foundation/contracts.h"
#include "foundation/text.h"
#include "library/model/emulator.h"
#include "library/model/model_tables.h"

namespace qn {

void writeFormFields(Emulator& emulator, const std::string& name, const std::string& executablePath,
                     const std::string& launchTemplate, const std::string& fileTypes, const std::string& coverAspect,
                     std::optional<int32_t> systemId) {
    emulator.name = trim(name);
    emulator.executablePath = trim(executablePath);
    emulator.launchArgumentTemplate = fixLegacyLaunchTemplate(launchTemplate);
    emulator.supportedFileTypesCSV = normalizeFileTypes(fileTypes);
    // The cover key and the system are taken as given. An empty system id clears the stored one,
    // which the combo shows as "Automatic".
    emulator.coverAspectRatioRaw = coverAspect;
    emulator.screenScraperSystemId = systemId;
}

ProgramPathInput drawProgramPathField(std::string& path, const char* hint, const char* browseLabel,
                                      const std::string& startFolder, float width, bool takeFocus)
    QN_REQUIRES(uiThread) {
    ProgramPathInput input;
    // The room taken off is for the button: at scale 1 a width of 400 leaves a field of 320.
    const float fieldWidth = width - ui::scale(80.0f);
    if (hint != nullptr) {
        // The "##" hides the label, which is drawn after the button instead. Both variants use the
        // same id.
        ui::inputTextWithHint("##exe", hint, &path, 0, fieldWidth);
    } else {
        ui::inputText("##exe", &path, 0, fieldWidth);
    }
    // Must be asked while the field is still the last item. It turns true once, when the editing
    // ends, and not at each key.
    input.typed = ImGui::IsItemDeactivatedAfterEdit();
    if (takeFocus) ui::restoreNavFocus(false);
    ImGui::SameLine();
    if (ImGui::Button(browseLabel)) input.chosen = pickEmulatorProgram(startFolder);
    ImGui::SameLine();
    ImGui::TextUnformatted("Path to program");
    return input;
}

void drawPlatformCombo(std::optional<int32_t>& systemId) {
    const std::string preview = systemId ? systems::displayName(*systemId) : std::string("Automatic");
    const bool open = ImGui::BeginCombo("Platform", preview.c_str());
    // Read before the list's items become the last item; the open list would block it otherwise.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup);
    if (open) {
        if (ImGui::Selectable("Automatic", !systemId.has_value())) systemId.reset();
        for (const auto& [id, name] : systems::sortedList()) {
            // The hidden "##" part keeps the entries apart for ImGui should two systems share a
            // name.
            const std::string label = name + "##" + std::to_string(id);
            // An empty optional equals no id, so with "Automatic" chosen no system is marked.
            const bool selected = systemId == id;
            if (ImGui::Selectable(label.c_str(), selected)) systemId = id;
            // Opens the list at the current choice.
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    if (hovered) {
        ImGui::SetTooltip("The system this emulator plays. Used to match covers and to link emulators for the same "
                          "platform.");
    }
}

void drawCoverAspectCombo(std::string& key) {
    if (ImGui::BeginCombo("Cover art", findCoverAspectPreset(key).label)) {
        for (const CoverAspectPreset& preset : coverAspectPresets()) {
            const bool selected = key == preset.key;
            // The preset's key is kept, not the label the user sees.
            if (ImGui::Selectable(preset.label, selected)) key = preset.key;
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
}

std::optional<std::string> pickEmulatorProgram(const std::string& startFolder) QN_REQUIRES(uiThread) {
    // Programs here mostly have no extension, so everything is offered first; scripts and AppImages
    // are the common named kinds.
    static const std::vector<ui::FileFilter> filters = {{"All files", "*"},
                                                        {"Scripts and AppImages", "*.sh;*.AppImage"}};
    return ui::pickFile("Choose the emulator", filters, startFolder);
}

}  // namespace qn
