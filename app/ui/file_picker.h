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

// Where the picker's keys put the focus: the address line or the list (F6 and the pad's triggers),
// or "Choose" (a folder opened whose list is empty).
enum class PickerArea { Address, List, Choose };

struct FilePickerState {
    platform::FileDialogRequest request;
    std::string folder;              // the folder shown
    std::vector<DirEntry> entries;   // its folders, then its files that match the filter
    int filterIndex = 0;
    std::string selectedName;        // the highlighted entry, "" for none
    std::string fileName;            // save pickers: the name typed or picked
    std::string pathField;           // the editable address line
    std::string confirmOverwrite;    // save pickers: the existing file waiting for "Replace"
    std::vector<std::string> back;     // folders shown before, the last one latest
    std::vector<std::string> forward;  // folders left by going back
    std::optional<PickerArea> focusRequest;
    bool addressConfirmed = false;   // Enter confirmed the address line, which still has the focus
    bool finished = false;
    std::optional<std::string> result;
};

FilePickerState makeFilePicker(const platform::FileDialogRequest& request);
// Shows another folder; an unreadable folder shows empty. The folder left can be gone back to.
void pickerOpenFolder(FilePickerState& state, const std::string& folder);
void pickerGoUp(FilePickerState& state);
void pickerGoBack(FilePickerState& state);
void pickerGoForward(FilePickerState& state);
// The address line confirmed (Enter, or Choose while it names another place): a folder opens, an
// existing file is chosen (save pickers take its name and ask before replacing it). False when the
// text names neither, which leaves it as a filter of the list.
bool pickerFollowAddress(FilePickerState& state);
// Enter on the address line: a place it names opens (a file is chosen); the shown folder itself is
// chosen in a folder picker; anything else (a name that filters the list) makes the list next.
void pickerEnterOnAddress(FilePickerState& state);
// The name typed at the end of the address line: the list shows only entries whose names hold it
// (ignoring case). Empty while the line names the shown folder or another existing one.
std::string pickerNameFilter(const FilePickerState& state);
std::vector<const DirEntry*> pickerVisibleEntries(const FilePickerState& state);
// "Choose" (or "Save") pressed: finishes with a path, opens the selected folder, or asks about
// replacing an existing file.
void pickerChoose(FilePickerState& state);
void pickerCancel(FilePickerState& state);

// The keys that work without a button to show them, as the picker's last line lists them.
std::string pickerKeysHint(const platform::FileDialogRequest& request);

// Case-insensitive glob match of a name against patterns separated by ';' ("*.json;*.txt").
bool matchesPatterns(const std::string& name, const std::string& patterns);

// One frame of the picker's window.
void drawFilePicker(FilePickerState& state) QN_REQUIRES(uiThread);

}  // namespace qn::ui
