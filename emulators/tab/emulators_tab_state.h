#pragma once
// The Emulators tab's one state record, shared by the page and the panels and windows it hosts (the
// add-emulator form, the Edit emulator, link and import-conflict windows, the default launch
// arguments editor). One instance for the process; UI thread only.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/contracts.h"

namespace qn {

// One element of an imported "ConfiguredEmulators.json", as read.
struct ImportedEmulator {
    std::string name;
    std::string executablePath;
    std::string launchArgumentTemplate;
    std::optional<std::string> supportedFileTypesCSV;
    std::optional<std::string> coverAspectRatioRaw;
    std::optional<int32_t> screenScraperSystemId;

    bool operator==(const ImportedEmulator&) const = default;
};

// An imported emulator whose name a configured one already has.
struct ImportConflict {
    std::string existingId;
    ImportedEmulator imported;

    bool operator==(const ImportConflict&) const = default;
};

// The add-emulator form's steps a preset leads to: picking one of several presets, the program's
// path, then its game folders.
enum class FormStep { None, Presets, ProgramPath, GameFolders };

struct EmulatorsTabState {
    // Form of a new emulator.
    std::string newName;
    std::string newExecutablePath;
    std::string newLaunchTemplate = "\"{ImagePath}\"";
    std::string newFileTypes;
    std::string addSearch;
    std::optional<int32_t> newSystemId;  // none = "Automatic"
    std::string newCoverAspect = "2:3";
    std::vector<std::string> newFolders;  // chosen before the emulator exists
    FormStep focusStep = FormStep::None;  // where the focus goes when the form draws that step next

    // Default launch arguments editor.
    std::string presetSearch;
    int32_t editingCatalogId = 0;  // 0 = none
    std::string editingCustomId;   // "" = none
    std::string customName;
    std::string customArguments;
    std::string customFileTypes;
    bool creatingCustom = false;

    // Edit emulator window; closed while editId is empty.
    std::string editId;
    std::string editName;
    std::string editExecutablePath;
    std::string editLaunchTemplate;
    std::string editFileTypes;
    std::string editCoverAspect;
    std::optional<int32_t> editSystemId;

    // Link window; closed while linkTargetId is empty.
    std::string linkTargetId;
    std::set<std::string> linkSelection;
    std::string linkDefaultId;
    std::string linkError;
    bool linkPrepared = false;

    // The page's own result line of import and export.
    std::string statusText;

    // Import conflicts; the front one is on screen.
    std::deque<ImportConflict> pendingConflicts;
    bool applyToAll = false;
    bool compareMode = false;
    // Display name, executable path, launch arguments, file types: 0 keep current, 1 use imported.
    std::array<int32_t, 4> mergeChoices{};
};

EmulatorsTabState& emulatorsTabState() QN_REQUIRES(uiThread);
// A fresh page: everything back to its first value except presetSearch and statusText. Closes the
// edit and link windows, leaves the arguments editor and drops pending import conflicts.
void resetEmulatorsTabState() QN_REQUIRES(uiThread);

}  // namespace qn
