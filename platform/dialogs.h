#pragma once
// The desktop's own file and folder pickers, run as a separate program (zenity or kdialog).
#include <functional>
#include <string>
#include <vector>

namespace qn::platform {

// A filter offered by a file picker: display name and patterns separated by ';' ("*.json").
struct DialogFilter {
    std::string name;
    std::string pattern;
};

struct FileDialogRequest {
    bool pickFolders = false;
    bool save = false;
    std::string title;
    std::vector<DialogFilter> filters;
    std::string startFolder;  // an existing folder, or empty
    std::string defaultName;  // save dialogs: the proposed file name
};

enum class DialogOutcome { Chosen, Cancelled, Unavailable };

struct DialogResult {
    DialogOutcome outcome = DialogOutcome::Unavailable;
    std::string path;  // when Chosen
};

// Runs the first picker program found on PATH ("zenity", then "kdialog") and waits for it, calling
// whileWaiting every few milliseconds so the caller's window stays responsive. Unavailable when
// neither program exists or the program failed (not when the user cancelled).
DialogResult runDesktopFileDialog(const FileDialogRequest& request, const std::function<void()>& whileWaiting);

// The argument lists, program name first.
std::vector<std::string> zenityArguments(const FileDialogRequest& request);
std::vector<std::string> kdialogArguments(const FileDialogRequest& request);

// The full path of an executable program found on PATH; empty when there is none.
std::string findProgramOnPath(const std::string& name);

}  // namespace qn::platform
