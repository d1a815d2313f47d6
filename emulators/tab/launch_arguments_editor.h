#pragma once
// The "Default Launch Arguments" editor of the Emulators tab: the arguments a built-in preset hands
// to a new emulator (stored as the user's override), and the user's own presets, created, edited
// and deleted. Works on the tab state's presetSearch, editing*, custom* and creatingCustom fields.
// UI thread.
#include "foundation/contracts.h"


namespace qn {

struct CatalogRow;

// Which of its three views the editor shows this frame.
enum class LaunchArgumentsView { List, CatalogPreset, CustomPreset };
LaunchArgumentsView launchArgumentsView() QN_REQUIRES(uiThread);

// A clicked row opens its preset: a custom one in the custom form, a built-in one with its
// effective arguments.
void openPresetRow(const CatalogRow& row) QN_REQUIRES(uiThread);
// "+ Add emulator preset": an empty custom form with the quoted "{ImagePath}".
void startNewCustomPreset() QN_REQUIRES(uiThread);

// Built-in preset view: "Save" stores the arguments as the override (none when they equal the
// preset's own), "Reset to catalog default" puts the preset's own arguments back into the field.
void saveCatalogPresetArguments() QN_REQUIRES(uiThread);
void resetCatalogPresetArguments() QN_REQUIRES(uiThread);
// Custom preset view: "Save" (ignored while the name is blank), "Delete" (an existing preset only).
void saveCustomPreset() QN_REQUIRES(uiThread);
void deleteCustomPreset() QN_REQUIRES(uiThread);
// "Cancel" in either view: back to the list.
void closePresetEditor() QN_REQUIRES(uiThread);

// The editor, every frame while its header is open.
void drawLaunchArgumentsEditor() QN_REQUIRES(uiThread);

}  // namespace qn
