#include "app/ui/shell.h"

#include <cctype>
#include <filesystem>

#include "foundation/log.h"
#include "foundation/paths.h"
#include "platform/desktop.h"

namespace qn::ui {
namespace {

void openFolder(const std::string& folder) {
    if (!platform::openUri(platform::fileUri(folder))) log("Could not open the folder " + folder);
}

}  // namespace

bool looksLikeUri(const std::string& text) {
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon < 2) return false;  // one letter would be a drive, not a scheme
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (size_t i = 1; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

void shellOpen(const std::string& pathOrUrl) {
    if (pathOrUrl.empty()) return;
    std::string uri = pathOrUrl;
    if (!looksLikeUri(pathOrUrl)) {
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(pathOrUrl, error);
        if (error) return;
        uri = platform::fileUri(absolute.lexically_normal().string());
        if (uri.empty()) return;
    }
    if (!platform::openUri(uri)) log("Nothing could open " + pathOrUrl);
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

void revealInExplorer(const std::string& path) {
    RevealTarget target = revealTarget(path);
    switch (target.kind) {
    case RevealTarget::Kind::Nothing:
        break;
    case RevealTarget::Kind::OpenFolder:
        openFolder(target.path);
        break;
    case RevealTarget::Kind::SelectFile:
        // Without a file manager that can select items, its folder is the next best thing.
        if (!platform::showItemInFileManager(target.path)) openFolder(parentPath(target.path));
        break;
    }
}

}  // namespace qn::ui
