#pragma once
// What the add-emulator panel does with its form (the new* fields of the Emulators tab state):
// filling it from a preset or a chosen executable, telling whether it was touched, and creating the
// emulator with its pending game folders. UI thread.
#include <string>
#include <vector>

#include "foundation/contracts.h"

namespace qn {

struct CatalogEntry;
struct CatalogRow;
struct EmulatorsTabState;
enum class FormStep;

// The quoted "{ImagePath}" a fresh form's launch template holds.
inline constexpr const char* kDefaultLaunchTemplate = "\"{ImagePath}\"";

// Every field as a fresh form has it ("Reset" is disabled then).
bool newEmulatorFormUntouched(const EmulatorsTabState& state);
// A display name and an executable path are given.
bool newEmulatorFormComplete(const EmulatorsTabState& state);
// What "Add" still needs, said beside it while it is disabled; empty when nothing is missing.
std::string newEmulatorFormMissing(const EmulatorsTabState& state);

// Where the form goes on once a preset or a program filled it: one of several matching presets to
// pick, else the program's path while it has none, else the game folders.
FormStep nextFormStep(const EmulatorsTabState& state);

// A typed display name stays; template, file types, platform and cover shape follow the preset; the
// search is emptied. An empty program path gets the row's program when it is installed in one of
// the program folders (programFolders() by default).
void applyCatalogRowToForm(const CatalogRow& row) QN_REQUIRES(uiThread);
void applyCatalogRowToForm(const CatalogRow& row, const std::vector<std::string>& folders)
    QN_REQUIRES(uiThread);
// "Browse...": the path is set; while the name is empty or the template untouched, one matching
// preset is applied, several fill an empty search with the first one's emulator name.
void applyChosenExecutable(const std::string& path, const std::vector<CatalogEntry>& catalog) QN_REQUIRES(uiThread);
// The program path field was confirmed (Enter, or left after a change): the typed or pasted path
// is cleaned as a pasted path is and then does what a path chosen with "Browse..." does.
void confirmTypedExecutable(const std::vector<CatalogEntry>& catalog) QN_REQUIRES(uiThread);

// "Add": stores the emulator and its pending folders, resets the page and says on the status line
// what to do next. Returns the new emulator's id; "" when nothing was added (a program path that
// is not valid UTF-8 is refused with a message first).
std::string addEmulatorFromForm() QN_REQUIRES(uiThread);

}  // namespace qn
