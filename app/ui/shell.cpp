/*
 * Hands addresses, files and folders to the desktop and, in the variants that speak to the user,
 * shows a message when that fails. Text is first sorted into URI or path; a path becomes an
 * absolute file URI before it is opened. Showing a path in the file manager first decides from the
 * disk what can be shown, then acts on that decision.
 */
#include "app/ui/shell.h"

#include <cctype>
#include <filesystem>

#include "app/ui/messages.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "platform/desktop.h"

namespace qn::ui {
namespace {

bool openFolder(const std::string& folder) {
    if (platform::openUri(platform::fileUri(folder))) return true;
    log("Could not open the folder " + folder);
    return false;
}

}  // namespace

bool looksLikeUri(const std::string& text) {
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon < 2) return false;  // one letter would be a drive, not a scheme
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (size_t i = 1; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Only characters a URI scheme may hold can stand before the colon, so "games/Mario: The
        // Return.nes" is a path because of its slash.
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

bool shellOpen(const std::string& pathOrUrl) {
    if (pathOrUrl.empty()) return false;
    std::string uri = pathOrUrl;
    if (!looksLikeUri(pathOrUrl)) {
        std::error_code error;
        // A file URI needs an absolute path, so a relative one is resolved against the working
        // directory; the error_code form reports failure without throwing.
        std::filesystem::path absolute = std::filesystem::absolute(pathOrUrl, error);
        if (error) return false;
        uri = platform::fileUri(absolute.lexically_normal().string());
        if (uri.empty()) return false;
    }
    if (platform::openUri(uri)) return true;
    log("Nothing could open " + pathOrUrl);
    return false;
}

// Picks the sentence by kind: web address, other URI, existing folder, or anything else. Each ends
// in a colon because the address or path is shown after it.
std::string unopenedText(const std::string& pathOrUrl) {
    if (looksLikeUri(pathOrUrl)) {
        const bool web = startsWith(pathOrUrl, "http://") || startsWith(pathOrUrl, "https://");
        return web ? "No web browser on this computer opened the page. Open this address in a browser:"
                   : "No program on this computer opens this address:";
    }
    return dirExists(pathOrUrl) ? "No file manager on this computer opened the folder. It is at:"
                                : "No program on this computer opened it. It is at:";
}

void sayUnopened(const std::string& title, const std::string& text, const std::string& pathOrUrl) {
    // A message already on screen takes the text if it can; only otherwise is a new one opened,
    // and only then is the title used.
    if (!tellInOpenMessage(text, pathOrUrl)) showMessageWithTarget(title, text, pathOrUrl);
}

bool openOrSay(const std::string& title, const std::string& pathOrUrl) {
    if (shellOpen(pathOrUrl)) return true;
    sayUnopened(title, unopenedText(pathOrUrl), pathOrUrl);
    return false;
}

bool revealOrSay(const std::string& title, const std::string& path) {
    if (revealInExplorer(path)) return true;
    sayUnopened(title, unopenedText(path), path);
    return false;
}

RevealTarget revealTarget(const std::string& path) {
    if (path.empty()) return {};
    std::string normal = normalizePath(path);
    if (dirExists(normal)) return {RevealTarget::Kind::OpenFolder, normal};
    if (fileExists(normal)) return {RevealTarget::Kind::SelectFile, normal};
    std::string parent = parentPath(normal);
    if (!parent.empty() && dirExists(parent)) return {RevealTarget::Kind::OpenFolder, parent};
    return {};
}

bool revealInExplorer(const std::string& path) {
    RevealTarget target = revealTarget(path);
    switch (target.kind) {
    case RevealTarget::Kind::Nothing:
        return false;
    case RevealTarget::Kind::OpenFolder:
        return openFolder(target.path);
    case RevealTarget::Kind::SelectFile:
        // Without a file manager that can select items, its folder is the next best thing.
        return platform::showItemInFileManager(target.path) || openFolder(parentPath(target.path));
    }
    // Each kind returns inside the switch; this gives the function a value on the path after it.
    return false;
}

}  // namespace qn::ui
