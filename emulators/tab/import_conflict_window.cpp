/*
 * Works through a queue of pending conflicts from the front, one per frame at most, until it is
 * empty and finishImport ends the import. Each frame looks the existing emulator up again and
 * draws either the simple view or, while compareMode is set, the field-by-field view. Their
 * buttons call the public actions, which apply imported or merged records and then drop the front
 * conflict, or handle the whole queue at once when applyToAll is ticked. Everything shared between
 * frames lives in the tab state, so the views keep nothing of their own.
 */
#include "emulators/tab/import_conflict_window.h"

#include <optional>

#include <imgui.h>

#include "app/ui/imgui_compat.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "emulators/tab/emulators_tab_state.h"
#include "emulators/tab/emulator_import_export.h"
#include "emulators/tab/tab_widgets.h"
#include "foundation/contracts.h"
#include "library/model/store.h"

namespace qn {
namespace {

// Drops the front conflict; the import is finished when none remains.
void dropFrontConflict(EmulatorsTabState& state) QN_REQUIRES(uiThread) {
    // The queue must not be empty here, which callers check first. With one conflict left the pop
    // empties it and finishImport runs; with two, the second is drawn next frame.
    state.pendingConflicts.pop_front();
    if (state.pendingConflicts.empty()) finishImport();
}

// Returns a copy made under the store lock, so the views can draw after the lock is released
// without holding a pointer into the store.
std::optional<Emulator> existingEmulator(const ImportConflict& conflict) {
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    const Emulator* emulator = store.findEmulator(conflict.existingId);
    return emulator ? std::optional<Emulator>(*emulator) : std::nullopt;
}

void drawConflictField(const char* label, const std::string& current, const std::string& imported, int32_t& choice) {
    // The field label scopes the ImGui IDs; without it the table and both radio buttons would have
    // the same IDs in all four fields.
    ImGui::PushID(label);
    compat::SeparatorText(label);
    if (ImGui::BeginTable("cmp", 2)) {
        ImGui::TableNextColumn();
        ImGui::TextDisabled("Current");
        ui::textWrapped(current.empty() ? "\xE2\x80\x94" : current);
        ImGui::TableNextColumn();
        ImGui::TextDisabled("Imported");
        ui::textWrapped(imported.empty() ? "\xE2\x80\x94" : imported);
        ImGui::EndTable();
    }
    int value = choice;
    if (ImGui::RadioButton("Keep current", &value, 0)) choice = 0;
    ImGui::SameLine();
    if (ImGui::RadioButton("Use import", &value, 1)) choice = 1;
    ImGui::PopID();
}

void drawSimpleView(EmulatorsTabState& state, const Emulator& existing) QN_REQUIRES(uiThread) {
    ImGui::Text("Conflicting emulator: %s", existing.name.c_str());
    ui::textDisabledWrapped("A configured emulator with this name already exists.");
    ImGui::Checkbox("Do for all remaining conflicts", &state.applyToAll);
    if (ImGui::Button("Keep current")) {
        keepCurrentForConflict();
        return;
    }
    ImGui::SameLine();
    if (ImGui::Button("Use the import")) {
        useImportForConflict();
        return;
    }
    ImGui::SameLine();
    if (ImGui::Button("Compare")) compareConflict();
}

void drawCompareView(EmulatorsTabState& state, const Emulator& existing, const ImportedEmulator& imported)
    QN_REQUIRES(uiThread) {
    ImGui::TextUnformatted("Compare and merge");
    ui::textDisabledWrapped("Choose which value to keep for each field.");
    drawConflictField("Display name", existing.name, imported.name, state.mergeChoices[0]);
    drawConflictField("Executable path", existing.executablePath, imported.executablePath, state.mergeChoices[1]);
    drawConflictField("Launch arguments", existing.launchArgumentTemplate, imported.launchArgumentTemplate,
                      state.mergeChoices[2]);
    drawConflictField("Supported File Types", existing.supportedFileTypesCSV,
                      imported.supportedFileTypesCSV.value_or(std::string()), state.mergeChoices[3]);
    ImGui::Checkbox("Do for all remaining conflicts", &state.applyToAll);
    // Cancel only leaves the compare view: the conflict stays at the front, and the next Compare
    // resets the choices.
    if (ImGui::Button("Cancel") || ui::cancelPressedInWindow()) {
        state.compareMode = false;
        return;
    }
    ImGui::SameLine();
    if (ui::accentButton("Keep merged result")) keepMergedResultForConflict();
}

}  // namespace

void keepCurrentForConflict() QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    if (state.pendingConflicts.empty()) return;
    // With the tick set the queue is not walked, because keeping the current emulators needs no
    // record applied.
    if (state.applyToAll) finishImport();
    else dropFrontConflict(state);
}

void useImportForConflict() QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    if (state.pendingConflicts.empty()) return;
    if (state.applyToAll) {
        // Each record is applied before finishImport, while the queue still holds it. Nothing
        // called in this loop may change the queue, or the iteration would break.
        for (const ImportConflict& conflict : state.pendingConflicts) applyImportedEmulator(conflict.imported, conflict);
        finishImport();
        return;
    }
    const ImportConflict conflict = state.pendingConflicts.front();
    applyImportedEmulator(conflict.imported, conflict);
    dropFrontConflict(state);
}

void compareConflict() QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    state.mergeChoices = {0, 0, 0, 0};
    // A tick made in the simple view must not carry over, or one merge would silently cover every
    // remaining conflict.
    state.applyToAll = false;
    state.compareMode = true;
}

void keepMergedResultForConflict() QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    if (state.pendingConflicts.empty()) return;
    // The index is the field order of the compare view: {0, 1, 0, 0} takes the executable path
    // from the import and keeps the other three current values.
    const std::array<int32_t, 4> choices = state.mergeChoices;
    if (state.applyToAll) {
        for (const ImportConflict& conflict : state.pendingConflicts) {
            applyImportedEmulator(mergeImportedEmulator(conflict, choices), conflict);
        }
        finishImport();
        return;
    }
    const ImportConflict conflict = state.pendingConflicts.front();
    applyImportedEmulator(mergeImportedEmulator(conflict, choices), conflict);
    // The next conflict then starts in the simple view instead of inheriting this comparison.
    state.compareMode = false;
    dropFrontConflict(state);
}

void drawImportConflictWindow() QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    if (state.pendingConflicts.empty()) return;
    // A copy, because a button drawn below can pop this conflict while the view still holds
    // references to it.
    const ImportConflict conflict = state.pendingConflicts.front();
    const std::optional<Emulator> existing = existingEmulator(conflict);
    if (!existing) {
        // Deleted since the import: nothing left to decide about.
        dropFrontConflict(state);
        return;
    }
    const ImVec2 size = state.compareMode ? ImVec2(ui::scale(780.0f), ui::scale(520.0f))
                                          : ImVec2(ui::scale(520.0f), ui::scale(220.0f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    // ImGui takes the window ID from the part after ###, so both titles name the same window and
    // switching views does not open a second one.
    const char* title = state.compareMode ? "Compare conflict###impconf" : "Import conflict###impconf";
    if (ImGui::Begin(title, nullptr, ImGuiWindowFlags_NoCollapse)) {
        focusWindowOnAppearing();
        if (state.compareMode) drawCompareView(state, *existing, conflict.imported);
        else drawSimpleView(state, *existing);
    }
    ImGui::End();
}

}  // namespace qn
