/*
 * Turns a request for a folder, a file to open or a name to save as into one modal picker call,
 * then checks the answer. pickFolder, pickFile and pickSaveFile only fill in arguments for
 * fileDialog, which runs the desktop's picker, Quarn's own, or the second after the first, between
 * one beginFileDialog and endFileDialog pair. The path is tested for UTF-8 before a save name gets
 * its default extension, so callers receive a finished path or no value.
 */
#include "app/ui/file_dialogs.h"

#include <SDL.h>

#include "app/ui/file_picker.h"
#include "app/ui/gamepad.h"
#include "app/ui/window_state.h"
#include "app/ui/messages.h"
#include "foundation/contracts.h"
#include "foundation/paths.h"
#include "foundation/text.h"

namespace qn::ui {

std::string defaultExtension(const std::vector<FileFilter>& filters) {
    if (filters.empty()) return {};
    const std::string& pattern = filters.front().pattern;
    size_t dot = pattern.rfind('.');
    if (dot == std::string::npos) return {};
    std::string extension = pattern.substr(dot + 1);
    // The last '.' of the whole pattern counts, so "*.png;*.jpg" gives "jpg", while "*.json;*"
    // leaves "json;*" and is dropped here, as is the "*" of "*.*".
    if (extension.empty() || extension.find_first_of("*?[; ") != std::string::npos) return {};
    return extension;
}

std::string withDefaultExtension(const std::string& path, const std::vector<FileFilter>& filters) {
    std::string extension = defaultExtension(filters);
    // Only the file name is searched: the dot in /home/u.v/list is no extension, but a name like
    // .profile has one and stays as typed.
    if (extension.empty() || fileName(path).find('.') != std::string::npos) return path;
    return path + "." + extension;
}

std::string dialogStartFolder(const std::string& startFolder) {
    if (startFolder.empty()) return {};
    if (dirExists(startFolder)) return startFolder;
    std::string parent = parentPath(startFolder);
    // One level up is enough for a start path that names a file; nothing further up is tried.
    return !parent.empty() && dirExists(parent) ? parent : std::string();
}

std::optional<std::string> fileDialog(bool pickFolders, bool save, const std::string& title,
                                      const std::vector<FileFilter>& filters, const std::string& startFolder,
                                      const std::string& defaultFileName) QN_REQUIRES(uiThread) {
    platform::FileDialogRequest request;
    request.pickFolders = pickFolders;
    request.save = save;
    request.title = title;
    request.filters = filters;
    request.startFolder = dialogStartFolder(startFolder);
    request.defaultName = defaultFileName;

    // The desktop pickers (zenity, kdialog) accept with their OK button, whose shortcut is Alt+O
    // in open and save dialogs alike.
    controller::beginFileDialog('O');
    std::optional<std::string> chosen;
    bool needOwnPicker = windowState().controllerMode;
    if (!needOwnPicker) {
        // Keep answering the window manager while the desktop's picker is up.
        platform::DialogResult result = platform::runDesktopFileDialog(request, [] { SDL_PumpEvents(); });
        // Cancelling leaves chosen empty and needOwnPicker false, so the user is not asked again
        // in a second picker. Only Unavailable leads to the fallback.
        if (result.outcome == platform::DialogOutcome::Chosen) chosen = result.path;
        needOwnPicker = result.outcome == platform::DialogOutcome::Unavailable;
    }
    if (needOwnPicker) chosen = runFilePicker(request);
    controller::endFileDialog();

    // Names on old drives are often in another encoding; the library and the settings keep only
    // text, so such a choice would fail later, deep inside a save.
    if (chosen && !checkUtf8Path(*chosen)) return std::nullopt;
    // A path picked for opening names something that exists, so only save names are extended.
    if (chosen && save) chosen = withDefaultExtension(*chosen, filters);
    return chosen;
}

std::string notUtf8Message(const std::string& path) {
    // The round trip through wide text replaces the invalid bytes, which makes the path
    // displayable.
    return "This name is not valid UTF-8, so Quarn cannot use it:\n" + wideToUtf8(utf8ToWide(path)) +
           "\n\nRename the file or folder (or the folder it is in) to a name in UTF-8, then choose it again. "
           "Nothing was changed.";
}

bool checkUtf8Path(const std::string& path) {
    if (isValidUtf8(path)) return true;
    showMessage("Unusable name", notUtf8Message(path));
    return false;
}

std::optional<std::string> pickFolder(const std::string& title, const std::string& startFolder) QN_REQUIRES(uiThread) {
    return fileDialog(true, false, title, {}, startFolder, {});
}

std::optional<std::string> pickFile(const std::string& title, const std::vector<FileFilter>& filters,
                                    const std::string& startFolder) QN_REQUIRES(uiThread) {
    return fileDialog(false, false, title, filters, startFolder, {});
}

std::optional<std::string> pickSaveFile(const std::string& title, const std::string& defaultFileName,
                                        const std::vector<FileFilter>& filters) QN_REQUIRES(uiThread) {
    // Without a start folder, Quarn's own picker opens in the home folder.
    return fileDialog(false, true, title, filters, {}, defaultFileName);
}

}  // namespace qn::ui
