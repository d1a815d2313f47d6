#pragma once
// Opening paths and links with the desktop, and showing a path in the file manager.
#include <string>

namespace qn::ui {

// Opens a web address, a URI such as steam://..., a file or a folder with its default application.
// False when nothing could open it (the log says so); the caller tells the user.
bool shellOpen(const std::string& pathOrUrl);

// A folder opens in the file manager; a file opens its folder with the file selected; a path that
// is gone opens its folder when that still exists. False when nothing showed it.
bool revealInExplorer(const std::string& path);

// What a button that opens something says when nothing on this computer could: why, and then the
// address or path on a line of its own with a "Copy" button, in the message on screen when the
// button was one of its own, else in a message titled `title`.
void sayUnopened(const std::string& title, const std::string& text, const std::string& pathOrUrl);
// The explanation for an address ("No web browser ... Its address:") or a path.
std::string unopenedText(const std::string& pathOrUrl);
// shellOpen, and sayUnopened with unopenedText when it fails; true when opened. UI thread.
bool openOrSay(const std::string& title, const std::string& pathOrUrl);
// revealInExplorer, and sayUnopened with unopenedText when it fails; true when shown. UI thread.
bool revealOrSay(const std::string& title, const std::string& path);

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
