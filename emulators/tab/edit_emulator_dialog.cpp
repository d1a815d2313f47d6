/*
 * Edits a stored emulator through a form kept in the shared tab state: opening copies the values
 * in, the widgets change them over many frames, and saving writes them back. The field editId ties
 * these steps together: opening sets it, drawing does nothing while it is empty, and a completed
 * save, Cancel or closing the window clears it. The form keeps the id and no pointer, so the
 * emulator is looked up again under the store lock in each frame and at each save, and may be gone
 * by then.
 */
#include "emulators/tab/edit_emulator_dialog.h"

#include <imgui.h>

#include "app/ui/file_dialogs.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "emulators/catalog_match.h"
#include "emulators/launch_template.h"
#include "emulators/tab/emulator_fields.h"
#include "emulators/tab/emulators_tab_state.h"
#include "emulators/tab/game_folder_editor.h"
#include "emulators/tab/tab_widgets.h"
#include "foundation/contracts.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/logic/library_jobs.h"
#include "library/model/store.h"
#include "library/scan/link_groups.h"

namespace qn {

// The values are copied, so the reference need not outlive the call. Opening a second emulator
// while the window is open replaces the form and drops its unsaved changes.
void openEditEmulatorWindow(const Emulator& emulator) QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    state.editId = emulator.id;
    state.editName = emulator.name;
    state.editExecutablePath = emulator.executablePath;
    state.editLaunchTemplate = emulator.launchArgumentTemplate;
    state.editFileTypes = emulator.supportedFileTypesCSV;
    state.editCoverAspect = emulator.coverAspectRatioRaw;
    state.editSystemId = emulator.screenScraperSystemId;
    if (!state.editSystemId) {
        // The detected platform goes into the form as if it had been chosen, so Save stores it
        // even when the user leaves the combo alone.
        if (std::optional<EmulatorPlatform> platform = emulatorPlatform(&emulator)) state.editSystemId = platform->systemId;
    }
}

bool saveEditedEmulator() QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    // The window stays open with the path to mend.
    if (!ui::checkUtf8Path(trim(state.editExecutablePath))) return false;
    Store& store = Store::instance();
    bool leftGroup = false;
    {
        // Held over the lookup, the write and the repair of the groups, so that no other holder of
        // the lock sees a changed platform together with the old link group.
        StoreLock lock(store.mutex);
        if (const Emulator* found = store.findEmulator(state.editId)) {
            // Works on a full copy, so fields that the form does not edit are written back as they
            // were.
            Emulator emulator = *found;
            const bool wasLinked = !emulator.linkGroupIDString.empty();
            writeFormFields(emulator, state.editName, state.editExecutablePath, state.editLaunchTemplate,
                            state.editFileTypes, state.editCoverAspect, state.editSystemId);
            store.upsertEmulator(emulator);
            links::normalizeGroups(store);
            // Looked up again because the answer depends on what normalizeGroups left in the
            // store, not on the copy made before it.
            const Emulator* saved = store.findEmulator(emulator.id);
            // True just for the step from linked to unlinked; an emulator that had no group before
            // gives false.
            leftGroup = saved != nullptr && wasLinked && saved->linkGroupIDString.empty();
        }
    }
    // Also reached when the emulator was not found, so the window closes in that case too.
    state.editId.clear();
    return leftGroup;
}

void drawEditEmulatorWindow() QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    if (state.editId.empty()) return;

    ImGui::SetNextWindowSize(ImVec2(ui::scale(680.0f), ui::scale(640.0f)), ImGuiCond_Appearing);
    bool open = true;
    const bool expanded = ImGui::Begin("Edit emulator", &open);
    focusWindowOnAppearing();
    if (expanded) {
        Store& store = Store::instance();
        StoreLock lock(store.mutex);
        const Emulator* emulator = store.findEmulator(state.editId);
        if (emulator == nullptr) {
            lock.unlock();
            ui::textDisabledWrapped("This entry was removed or the library was reset. Close and try again.");
        } else {
            std::vector<std::string> partners;
            // The partners' names are copied out so that the lock can be released before the
            // widgets are drawn.
            if (std::optional<links::Group> group = links::groupOf(store, emulator->id)) {
                partners = group->otherMemberNames(emulator->id);
            }
            // From here on the pointer to the emulator must not be used, since another thread may
            // change the store. The form below works on the tab state instead.
            lock.unlock();

            const float fieldWidth = ImGui::GetContentRegionAvail().x - ui::scale(150.0f);
            ui::inputText("Display name", &state.editName, 0, fieldWidth);
            const ProgramPathInput program = drawProgramPathField(state.editExecutablePath, nullptr, "Browse...",
                                                                  parentPath(state.editExecutablePath), fieldWidth);
            if (program.chosen) state.editExecutablePath = *program.chosen;
            ui::inputText("Launch arguments", &state.editLaunchTemplate, 0, fieldWidth);
            ui::helpMarker(
                "{ImagePath} is the game file; {ROM} and {rom} also work. %HOME% style variables and {user_name} are "
                "expanded. A desktop entry (.desktop) as the program gets the game file only: its options belong in "
                "its own Exec line.");
            ui::inputText("Supported File Types", &state.editFileTypes, 0, fieldWidth);
            ImGui::SetNextItemWidth(fieldWidth);
            drawPlatformCombo(state.editSystemId);
            if (!partners.empty()) {
                ui::textDisabledWrapped("Linked with " + join(partners, ", ") +
                                        ". Choosing a different platform unlinks it.");
            }
            ImGui::SetNextItemWidth(fieldWidth);
            drawCoverAspectCombo(state.editCoverAspect);

            ImGui::Spacing();
            // Checked after trimming, so a name or program path made of blanks cannot be saved
            // either.
            ImGui::BeginDisabled(trim(state.editName).empty() || trim(state.editExecutablePath).empty());
            // The save runs on the click, and the refresh follows when it reports that the
            // emulator left its group; a plain rename skips it.
            if (ui::accentButton("Save") && saveEditedEmulator()) refreshLibraryAfterLinkChange();
            ImGui::EndDisabled();
            ImGui::SameLine();
            if (ImGui::Button("Cancel") || ui::cancelPressedInWindow()) state.editId.clear();
            ui::textDisabledWrapped("Save and Cancel apply to the settings above. Folder changes below are saved right away.");
            // Save or Cancel may have cleared the id earlier in this same frame, and the folder
            // editor needs one.
            if (!state.editId.empty()) drawGameFolderEditor(state.editId);
        }
    }
    // Must be called even when Begin returned false for a collapsed window.
    ImGui::End();
    // Begin clears the flag when the title bar's close button is pressed, which then acts like
    // Cancel.
    if (!open) state.editId.clear();
}

}  // namespace qn
