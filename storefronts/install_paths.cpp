#include "storefronts/install_paths.h"

#include "foundation/paths.h"
#include "platform/files.h"

namespace qn::storefronts {
namespace {

// The real path of the longest part of the path that exists, followed by the rest as written.
std::string resolvedWherePossible(const std::string& path) {
    std::string head = path;
    std::string rest;
    for (;;) {
        if (const std::optional<std::string> real = platform::resolvedPath(head)) {
            return normalizePath(rest.empty() ? *real : joinPath(*real, rest));
        }
        const std::string parent = parentPath(head);
        if (parent.empty() || parent == head) return normalizePath(path);
        rest = rest.empty() ? fileName(head) : joinPath(fileName(head), rest);
        head = parent;
    }
}

}  // namespace

bool staysInside(const std::string& path, const std::string& folder) {
    if (path.empty() || folder.empty()) return false;
    const std::string where = pathKey(resolvedWherePossible(path));
    const std::string root = pathKey(resolvedWherePossible(folder));
    return where != root && isPathInside(where, root);
}

}  // namespace qn::storefronts
