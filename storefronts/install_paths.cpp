/*
 * Judges paths from store files by where they really lead or by how they are written. staysInside
 * and plausibleInstallFolder both pass through resolvedWherePossible, so a path that does not
 * exist yet can still be judged, while descendsAsWritten looks at the text alone and never at the
 * disk.
 */
#include "storefronts/install_paths.h"

#include "foundation/paths.h"
#include "foundation/text.h"
#include "platform/files.h"

namespace qn::storefronts {
namespace {

// The real path of the longest part of the path that exists, followed by the rest as written.
std::string resolvedWherePossible(const std::string& path) {
    std::string head = path;
    std::string rest;
    // With only /games existing, "/games/New/a.exe" climbs to /games while rest grows to
    // "New/a.exe"; the two are then joined.
    for (;;) {
        if (const std::optional<std::string> real = platform::resolvedPath(head)) {
            return normalizePath(rest.empty() ? *real : joinPath(*real, rest));
        }
        const std::string parent = parentPath(head);
        // Nothing is left to climb, as at the root or the end of a relative path; without this
        // stop the loop would not end.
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

bool descendsAsWritten(const std::string& path) {
    if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
    // Backslashes become slashes first, so that "a\..\b" splits into three parts and its ".." is
    // seen.
    for (const std::string& part : split(replaceAll(path, "\\", "/"), '/', false)) {
        if (part == "." || part == "..") return false;
    }
    return true;
}

bool plausibleInstallFolder(const std::string& folder) {
    if (folder.empty()) return false;
    const std::string real = normalizePath(resolvedWherePossible(folder));
    if (real.empty() || real == "/" || parentPath(real) == "/") return false;
    static const char* const kSystem[] = {"/bin", "/boot", "/dev",  "/etc", "/lib",  "/lib32",
                                          "/lib64", "/libx32", "/proc", "/sbin", "/sys", "/usr"};
    const std::string key = pathKey(real);
    for (const char* system : kSystem) {
        if (isPathInside(key, pathKey(system))) return false;
    }
    return true;
}

}  // namespace qn::storefronts
