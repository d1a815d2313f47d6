#include "emulators/tab/add_emulator_panel.h"

#include <imgui.h>

#include "app/ui/nav_keys.h"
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
namespace {

// Whether the form's focus request is for this step; it is served (dropped) as it is read.
bool focusStepIs(EmulatorsTabState& state, FormStep step) {
    if (state.focusStep != step) return false;
    state.focusStep = FormStep::None;
    return true;
}

}  // namespace

// Once a preset or a program filled the form, the focus goes to its next step: the list of presets
// it left, and the focus on a vanished row with it, would otherwise send the focus to the tab bar.
void drawAddEmulatorPanel() QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    const float fieldWidth = ImGui::GetContentRegionAvail().x - ui::scale(170.0f);

    const bool focusPresets = focusStepIs(state, FormStep::Presets);  // a request with no list to take it lapses
    ui::inputText("Display name", &state.newName, 0, fieldWidth);
    ui::searchField("##addsearch", "Search Emulators Library", &state.addSearch, fieldWidth);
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
        } else if (drawCatalogRows("addrows", rows, ui::scale(240.0f), clicked, focusPresets)) {
            applyCatalogRowToForm(clicked);
            state.focusStep = nextFormStep(state);
        }
    }

    const ProgramPathInput program = drawProgramPathField(state.newExecutablePath, "/path/to/emulator", "Browse...##add",
                                                          "", fieldWidth, focusStepIs(state, FormStep::ProgramPath));
    if (program.typed) {
        confirmTypedExecutable(catalog::entries());
        // Confirmed with Enter, the next step takes the focus; a field merely left keeps it where it went.
        if (ui::enterPressed()) state.focusStep = nextFormStep(state);
    }
    if (program.chosen) {
        applyChosenExecutable(*program.chosen, catalog::entries());
        state.focusStep = nextFormStep(state);
    }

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

    const bool downFromFolders = drawPendingGameFolders(state.newFolders, focusStepIs(state, FormStep::GameFolders));
    ImGui::Spacing();

    // Down from the folders goes on to the form's last step, Add, when it can be pressed (Reset,
    // under "Add folder", when not): the form goes on down as it is filled in.
    const std::string missing = newEmulatorFormMissing(state);
    const bool untouched = newEmulatorFormUntouched(state);
    ImGui::BeginDisabled(untouched);
    if (ImGui::Button("Reset")) resetEmulatorsTabState();
    if (downFromFolders && !missing.empty() && !untouched) ui::restoreNavFocus();
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!missing.empty());
    if (ui::accentButton("Add")) addEmulatorFromForm();
    if (downFromFolders && missing.empty()) ui::restoreNavFocus();
    ImGui::EndDisabled();
    if (!missing.empty()) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", missing.c_str());
    }
}

}  // namespace qn
