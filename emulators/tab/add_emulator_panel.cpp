#include "emulators/tab/add_emulator_panel.h"

#include <imgui.h>

#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "emulators/catalog.h"
#include "emulators/tab/emulators_tab_state.h"
#include "emulators/tab/catalog_rows.h"
#include "emulators/tab/emulator_fields.h"
#include "emulators/tab/game_folder_editor.h"
#include "emulators/tab/new_emulator_form.h"
#include "foundation/contracts.h"
#include "foundation/text.h"

namespace qn {

void drawAddEmulatorPanel() QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    const float fieldWidth = ImGui::GetContentRegionAvail().x - ui::scale(170.0f);

    ui::inputText("Display name", &state.newName, 0, fieldWidth);
    ui::inputTextWithHint("##addsearch", "Search Emulators Library", &state.addSearch, 0, fieldWidth);
    ImGui::SameLine();
    ImGui::TextUnformatted("Emulators Library");
    if (trim(state.addSearch).empty()) {
        ui::textDisabledWrapped(
            "Type an emulator or profile name to filter. Click a row to set launch arguments (display name is filled "
            "only if empty).");
    } else {
        const std::vector<CatalogRow> rows = buildCatalogRows(state.addSearch);
        CatalogRow clicked;
        if (rows.empty()) {
            ui::textDisabledWrapped("No matches. Try another name (e.g. PCSX2, RetroArch, Dolphin).");
        } else if (drawCatalogRows("addrows", rows, ui::scale(240.0f), clicked)) {
            applyCatalogRowToForm(clicked);
        }
    }

    const ProgramPathInput program =
        drawProgramPathField(state.newExecutablePath, "/path/to/emulator", "Browse...##add", "", fieldWidth);
    if (program.typed) confirmTypedExecutable(catalog::entries());
    if (program.chosen) applyChosenExecutable(*program.chosen, catalog::entries());

    ui::inputText("Launch arguments", &state.newLaunchTemplate, 0, fieldWidth);
    ui::helpMarker(
        "Quarn: {ImagePath} for the game file; {ROM} and {rom} also work. A desktop entry (.desktop) as the "
        "program gets the game file only: its options belong in its own Exec line.");
    ui::inputTextWithHint("##types", "iso, cso, chd", &state.newFileTypes, 0, fieldWidth);
    ImGui::SameLine();
    ImGui::TextUnformatted("Supported File Types");

    ImGui::SetNextItemWidth(fieldWidth);
    drawPlatformCombo(state.newSystemId);
    ImGui::SetNextItemWidth(fieldWidth);
    drawCoverAspectCombo(state.newCoverAspect);

    drawPendingGameFolders(state.newFolders);
    ImGui::Spacing();

    ImGui::BeginDisabled(newEmulatorFormUntouched(state));
    if (ImGui::Button("Reset")) resetEmulatorsTabState();
    ImGui::EndDisabled();
    ImGui::SameLine();
    const std::string missing = newEmulatorFormMissing(state);
    ImGui::BeginDisabled(!missing.empty());
    if (ui::accentButton("Add")) addEmulatorFromForm();
    ImGui::EndDisabled();
    if (!missing.empty()) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", missing.c_str());
    }
}

}  // namespace qn
