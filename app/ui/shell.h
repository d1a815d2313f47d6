#pragma once
// Opening paths and links with the desktop, and showing a path in the file manager.
#include <string>

namespace qn::ui {

// Opens a web address, a URI such as steam://..., a file or a folder with its default application.
// Nothing visible happens when nothing can open it.
void shellOpen(const std::string& pathOrUrl);

// A folder opens in the file manager; a file opens its folder with the file selected; a path that
// is gone opens its folder when that still exists; anything else does nothing.
void revealInExplorer(const std::string& path);

struct RevealTarget {
    enum class Kind { Nothing, OpenFolder, SelectFile };
    Kind kind = Kind::Nothing;
    std::string path;
};
// What revealInExplorer does with the path, decided by what exists on disk now.
RevealTarget revealTarget(const std::string& path);

// True for "scheme:..." texts (https://, mailto:, steam://), false for file-system paths.
bool looksLikeUri(const std::string& text);

}  // namespace qn::ui
