/*
 * Draws one of three views, a searchable preset list, a built-in preset's arguments or a custom
 * preset's form, and carries out their buttons. No view is stored: launchArgumentsView derives it
 * each frame from editingCatalogId, editingCustomId and creatingCustom, so the actions navigate by
 * setting or clearing those fields. Opening a row copies its values into the edit fields, and the
 * catalog is written only by the save and delete actions. Both forms share customArguments, so an
 * opening action has to fill it before a form is drawn.
 */
#include "emulators/tab/launch_arguments_editor.h"

#include <imgui.h>

#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "emulators/catalog.h"
#include "emulators/custom_presets.h"
#include "emulators/tab/emulators_tab_state.h"
#include "emulators/tab/catalog_rows.h"
#include "emulators/tab/new_emulator_form.h"
#include "foundation/contracts.h"
#include "foundation/text.h"
#include "library/model/model_tables.h"

namespace qn {
namespace {

void drawCatalogPresetView(EmulatorsTabState& state) QN_REQUIRES(uiThread) {
    const CatalogEntry* entry = catalog::findById(catalog::entries(), state.editingCatalogId);
    if (entry == nullptr) {
        // The preset no longer exists under this id. Zero means no built-in preset is open, so the
        // next frame falls back to another view instead of retrying the lookup.
        state.editingCatalogId = 0;
        return;
    }
    ImGui::TextUnformatted(entry->displayName().c_str());
    ImGui::TextDisabled("Catalog default (from bundled library): %s", entry->startupArguments.c_str());
    ui::inputText("Default launch arguments", &state.customArguments, 0,
                  ImGui::GetContentRegionAvail().x - ui::scale(170.0f));
    ImGui::TextDisabled("Supported File Types: %s", catalog::joinImageExtensions(*entry).c_str());
    ui::textDisabledWrapped(
        "Used when you choose this preset under \xE2\x80\x9C" "Add emulator\xE2\x80\x9D. Use {ImagePath} for the game "
        "file; {ROM} and {rom} also work.");
    if (ui::accentButton("Save")) saveCatalogPresetArguments();
    ImGui::SameLine();
    if (ImGui::Button("Reset to catalog default")) resetCatalogPresetArguments();
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) closePresetEditor();
}

void drawCustomPresetView(EmulatorsTabState& state) QN_REQUIRES(uiThread) {
    ImGui::TextUnformatted(state.creatingCustom ? "New custom preset" : "Custom preset");
    const float width = ImGui::GetContentRegionAvail().x - ui::scale(170.0f);
    ui::inputText("Name", &state.customName, 0, width);
    ui::inputText("Launch arguments", &state.customArguments, 0, width);
    ui::inputText("Supported File Types", &state.customFileTypes, 0, width);
    ui::textDisabledWrapped(
        "This preset appears in both lists here and under \xE2\x80\x9C" "Add emulator\xE2\x80\x9D. Use {ImagePath} for "
        "the game file.");
    // A name of blanks only counts as empty, matching the check in saveCustomPreset, so the button
    // is never enabled for a save that would be ignored.
    ImGui::BeginDisabled(trim(state.customName).empty());
    if (ui::accentButton("Save")) saveCustomPreset();
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Read before Cancel, since closePresetEditor clears creatingCustom; otherwise cancelling a
    // new preset would draw Delete for the rest of that frame.
    const bool creating = state.creatingCustom;
    if (ImGui::Button("Cancel")) closePresetEditor();
    if (!creating) {
        ImGui::SameLine();
        if (ui::dangerButton("Delete")) deleteCustomPreset();
    }
}

void drawListView(EmulatorsTabState& state) QN_REQUIRES(uiThread) {
    if (ImGui::Button("+ Add emulator preset")) startNewCustomPreset();
    ui::searchField("##dlasearch", "Search Default Launch Arguments", &state.presetSearch, -1.0f);
    const std::vector<CatalogRow> rows = buildCatalogRows(state.presetSearch);
    if (rows.empty()) {
        ui::textDisabledWrapped("No matches. Try another name (e.g. PCSX2, RetroArch, Dolphin).");
        return;
    }
    // Receives the clicked row, which is opened only after the list has been drawn. The form
    // itself appears on the next frame.
    CatalogRow clicked;
    if (drawCatalogRows("dlarows", rows, ui::scale(320.0f), clicked)) openPresetRow(clicked);
}

}  // namespace

// The built-in id is tested first and wins if several fields are set. A new preset has no id yet,
// so creatingCustom alone has to select the custom form.
LaunchArgumentsView launchArgumentsView() QN_REQUIRES(uiThread) {
    const EmulatorsTabState& state = emulatorsTabState();
    if (state.editingCatalogId != 0) return LaunchArgumentsView::CatalogPreset;
    if (!state.editingCustomId.empty() || state.creatingCustom) return LaunchArgumentsView::CustomPreset;
    return LaunchArgumentsView::List;
}

// Meant to be called from the list view, where no preset is open: it sets one id and does not
// clear the other editing fields.
void openPresetRow(const CatalogRow& row) QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    if (row.isCustom) {
        state.editingCustomId = row.customId;
        state.customName = row.name;
        state.customArguments = row.arguments;
        state.customFileTypes = row.fileTypes;
    } else {
        state.editingCatalogId = row.catalogId;
        state.customArguments = row.arguments;
    }
}

void startNewCustomPreset() QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    state.creatingCustom = true;
    state.customName.clear();
    state.customFileTypes.clear();
    state.customArguments = kDefaultLaunchTemplate;
}

void saveCatalogPresetArguments() QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    catalog::setLaunchArgumentOverride(state.customArguments, state.editingCatalogId);
    // The id is needed by the call above, so it is cleared last; clearing it returns to the list.
    state.editingCatalogId = 0;
}

// Changes only the text field. A stored override stays in force until Save, so Cancel after a
// reset keeps it; an id without an entry leaves the text as it was.
void resetCatalogPresetArguments() QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    if (const CatalogEntry* entry = catalog::findById(catalog::entries(), state.editingCatalogId)) {
        state.customArguments = entry->startupArguments;
    }
}

void saveCustomPreset() QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    const std::string name = trim(state.customName);
    if (name.empty()) return;
    const std::string arguments = trim(state.customArguments);
    const std::string fileTypes = normalizeFileTypes(state.customFileTypes);
    // creatingCustom decides between adding and updating, and the update finds its entry by
    // editingCustomId. Both fields must therefore stay intact until closePresetEditor clears them.
    if (state.creatingCustom) catalog::addCustomEntry(name, arguments, fileTypes);
    else catalog::updateCustomEntry({state.editingCustomId, name, arguments, fileTypes});
    closePresetEditor();
}

void deleteCustomPreset() QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    // An unsaved preset has no entry to delete, so the form stays open and its text is kept.
    if (state.creatingCustom || state.editingCustomId.empty()) return;
    catalog::deleteCustomEntry(state.editingCustomId);
    state.editingCustomId.clear();
}

void closePresetEditor() QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    state.editingCatalogId = 0;
    state.creatingCustom = false;
    state.editingCustomId.clear();
}

void drawLaunchArgumentsEditor() QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    // The add-emulator panel above has fields and buttons with the same labels in the same window.
    ImGui::PushID("dla");
    // The view is chosen once per frame; a button that changes the state takes effect on the next
    // one.
    switch (launchArgumentsView()) {
    case LaunchArgumentsView::CatalogPreset: drawCatalogPresetView(state); break;
    case LaunchArgumentsView::CustomPreset: drawCustomPresetView(state); break;
    case LaunchArgumentsView::List: drawListView(state); break;
    }
    ImGui::PopID();
}

}  // namespace qn
