/*
 * Carries the add-emulator form from first input to a stored emulator. The checks and the
 * next-step choice read a state passed to them, while the functions that change the form work on
 * the shared emulatorsTabState(). A typed path runs through confirmTypedExecutable into
 * applyChosenExecutable, which hands a single matching preset to applyCatalogRowToForm.
 * addEmulatorFromForm then writes the form to the store and resets it once the store has accepted
 * the emulator.
 */
#include "emulators/tab/new_emulator_form.h"

#include "app/ui/file_dialogs.h"
#include "emulators/catalog_match.h"
#include "emulators/tab/emulators_tab_state.h"
#include "emulators/launch_template.h"
#include "emulators/linux_presets.h"
#include "emulators/systems.h"
#include "emulators/tab/catalog_rows.h"
#include "emulators/tab/emulator_fields.h"
#include "emulators/tab/game_folders.h"
#include "foundation/contracts.h"
#include "foundation/ids.h"
#include "foundation/status.h"
#include "foundation/text.h"
#include "library/model/model_tables.h"
#include "library/model/store.h"

namespace qn {

// Text fields are compared trimmed, so a name of two spaces still counts as untouched; the cover
// shape must be exactly "2:3".
bool newEmulatorFormUntouched(const EmulatorsTabState& state) {
    return trim(state.newName).empty() && trim(state.newExecutablePath).empty() && trim(state.newFileTypes).empty() &&
           trim(state.addSearch).empty() && trim(state.newLaunchTemplate) == kDefaultLaunchTemplate &&
           state.newCoverAspect == "2:3" && !state.newSystemId && state.newFolders.empty();
}

bool newEmulatorFormComplete(const EmulatorsTabState& state) {
    return !trim(state.newName).empty() && !trim(state.newExecutablePath).empty();
}

// Tests the same two trimmed fields as newEmulatorFormComplete, so the text is empty exactly when
// that returns true; the two have to change together.
std::string newEmulatorFormMissing(const EmulatorsTabState& state) {
    const bool noName = trim(state.newName).empty();
    const bool noProgram = trim(state.newExecutablePath).empty();
    if (noName && noProgram) return "Add needs a display name and the path to the emulator's program.";
    if (noName) return "Add needs a display name.";
    if (noProgram) return "Add needs the path to the emulator's program.";
    return {};
}

FormStep nextFormStep(const EmulatorsTabState& state) {
    // Text left in the search means a preset is still to be picked, so this wins even without a
    // program path, which the preset may fill in as well.
    if (!trim(state.addSearch).empty()) return FormStep::Presets;
    if (trim(state.newExecutablePath).empty()) return FormStep::ProgramPath;
    return FormStep::GameFolders;
}

void applyCatalogRowToForm(const CatalogRow& row) QN_REQUIRES(uiThread) {
    applyCatalogRowToForm(row, programFolders());
}

// The path has to be settled before the template, which is worked out from it: the same RetroArch
// preset gives a .so core for a Linux program and keeps its .dll core for retroarch.exe.
void applyCatalogRowToForm(const CatalogRow& row, const std::vector<std::string>& folders) QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    if (trim(state.newName).empty()) state.newName = row.name;
    // The program as "Browse..." would have found it, when it is installed; the user may change it.
    if (trim(state.newExecutablePath).empty()) state.newExecutablePath = installedProgram(row, folders);
    // What the form shows is what will run: the preset as the program installed here takes it.
    state.newLaunchTemplate =
        catalog::linuxPresetTemplate(row.emulatorId, row.arguments, trim(state.newExecutablePath));
    state.newFileTypes = row.fileTypes;
    state.newCoverAspect = defaultCoverAspectForPlatforms(row.platformSlugs, row.name);
    state.newSystemId = systems::idFromSlugsOrText(row.platformSlugs, row.name);
    state.addSearch.clear();
}

void applyChosenExecutable(const std::string& path, const std::vector<CatalogEntry>& catalog) QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    // Set before a preset is applied: applyCatalogRowToForm keeps a path that is already there, so
    // the chosen program stays.
    state.newExecutablePath = path;
    // Both must hold to stop here; a typed name with an untouched template still lets the preset
    // fill the rest.
    if (!trim(state.newName).empty() && trim(state.newLaunchTemplate) != kDefaultLaunchTemplate) return;
    const std::vector<const CatalogEntry*> matches = catalog::matchExecutable(catalog, path);
    if (matches.size() == 1) {
        applyCatalogRowToForm(catalogRowFromEntry(*matches.front()));
    } else if (matches.size() > 1 && trim(state.addSearch).empty()) {
        state.addSearch = matches.front()->emulatorName;
    }
}

void confirmTypedExecutable(const std::vector<CatalogEntry>& catalog) QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    const std::string path = cleanPastedPath(state.newExecutablePath);
    if (path.empty()) return;
    applyChosenExecutable(path, catalog);
}

std::string addEmulatorFromForm() QN_REQUIRES(uiThread) {
    if (!ui::checkUtf8Path(trim(emulatorsTabState().newExecutablePath))) return {};
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    EmulatorsTabState& state = emulatorsTabState();
    Emulator emulator;
    emulator.id = newGuid();
    writeFormFields(emulator, state.newName, state.newExecutablePath, state.newLaunchTemplate, state.newFileTypes,
                    state.newCoverAspect, state.newSystemId);
    // Counted before the insert, so with one emulator stored the new one gets 1.
    emulator.sortOrder = static_cast<int32_t>(store.emulators.size());
    emulator.dateCreated = nowSeconds();
    // On a refusal the form is not reset, so the entries and pending folders stay for another try.
    if (!store.upsertEmulator(emulator)) return {};  // the store said why on the status line
    addPendingFolders(emulator.id, state.newFolders);
    // Read before the reset below empties the list.
    const bool noFolders = state.newFolders.empty();
    resetEmulatorsTabState();
    pushStatus(noFolders ? "Added " + emulator.name + ". Add its game folders with Edit..., then click Scan Paths in the Library."
                         : "Added " + emulator.name + ". Click Scan Paths in the Library to import its games.");
    return emulator.id;
}

}  // namespace qn
