#pragma once
// File and folder pickers. They are modal: the frame loop waits until the user has chosen.
#include <optional>
#include <string>
#include <vector>

#include "foundation/contracts.h"
#include "platform/dialogs.h"

namespace qn::ui {

// Display name and patterns separated by ';' ("*.json"), in the order they are offered.
using FileFilter = platform::DialogFilter;

// The desktop's picker when there is one (and the interface is not driven by a gamepad), else
// Quarn's own. No value when cancelled or when no path was chosen, and none for a path that is not
// valid UTF-8 (names on old drives often are not): the user is shown notUtf8Message instead, so no
// caller ever stores such a path.
std::optional<std::string> fileDialog(bool pickFolders, bool save, const std::string& title,
                                      const std::vector<FileFilter>& filters, const std::string& startFolder,
                                      const std::string& defaultFileName) QN_REQUIRES(uiThread);
std::optional<std::string> pickFolder(const std::string& title, const std::string& startFolder) QN_REQUIRES(uiThread);
std::optional<std::string> pickFile(const std::string& title, const std::vector<FileFilter>& filters,
                                    const std::string& startFolder) QN_REQUIRES(uiThread);
std::optional<std::string> pickSaveFile(const std::string& title, const std::string& defaultFileName,
                                        const std::vector<FileFilter>& filters) QN_REQUIRES(uiThread);

// What the user is told of a chosen path that is not UTF-8 (the path shown with its broken bytes
// replaced).
std::string notUtf8Message(const std::string& path);
// True for a path in UTF-8; for any other, false after notUtf8Message was shown in an "Unusable
// name" message. Whatever takes a path from outside checks it before it changes anything: the
// library and the settings keep only text. UI thread.
bool checkUtf8Path(const std::string& path);

// The text after the last '.' of the first filter's pattern ("*.json" gives "json"); empty without
// filters, without a '.', or when that text is itself a wildcard.
std::string defaultExtension(const std::vector<FileFilter>& filters);
// A saved name the user typed without an extension gets the default one.
std::string withDefaultExtension(const std::string& path, const std::vector<FileFilter>& filters);
// The folder a picker opens in: the start folder when it is one, else its parent, else empty.
std::string dialogStartFolder(const std::string& startFolder);

}  // namespace qn::ui
