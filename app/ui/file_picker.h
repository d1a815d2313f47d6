#pragma once
// Quarn's own file and folder picker, drawn with ImGui over the main window. Used where the desktop
// has no picker program and when the interface is driven by a gamepad.
#include <optional>
#include <string>
#include <vector>

#include "foundation/contracts.h"
#include "foundation/paths.h"
#include "platform/dialogs.h"

namespace qn::ui {

// Runs the picker modally in the main window (its own ImGui frames until the user decides) and
// returns the chosen path. No value when cancelled, when the window closes meanwhile, or when there
// is no main window.
std::optional<std::string> runFilePicker(const platform::FileDialogRequest& request) QN_REQUIRES(uiThread);

struct FilePickerState {
    platform::FileDialogRequest request;
    std::string folder;              // the folder shown
    std::vector<DirEntry> entries;   // its folders, then its files that match the filter
    int filterIndex = 0;
    std::string selectedName;        // the highlighted entry, "" for none
    std::string fileName;            // save pickers: the name typed or picked
    std::string pathField;           // the editable address line
    std::string confirmOverwrite;    // save pickers: the existing file waiting for "Replace"
    bool finished = false;
    std::optional<std::string> result;
};

FilePickerState makeFilePicker(const platform::FileDialogRequest& request);
// Shows another folder; an unreadable folder shows empty.
void pickerOpenFolder(FilePickerState& state, const std::string& folder);
void pickerGoUp(FilePickerState& state);
// "Choose" (or "Save") pressed: finishes with a path, opens the selected folder, or asks about
// replacing an existing file.
void pickerChoose(FilePickerState& state);
void pickerCancel(FilePickerState& state);

// Case-insensitive glob match of a name against patterns separated by ';' ("*.json;*.txt").
bool matchesPatterns(const std::string& name, const std::string& patterns);

// One frame of the picker's window.
void drawFilePicker(FilePickerState& state) QN_REQUIRES(uiThread);

}  // namespace qn::ui
