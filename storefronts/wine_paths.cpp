#include "storefronts/wine_paths.h"

#include <optional>
#include <vector>

#include "foundation/paths.h"
#include "foundation/text.h"
#include "platform/files.h"

namespace qn::storefronts {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string driveFolder(const std::string& prefix, char letter) {
    const std::string link = joinPath(prefix, std::string("dosdevices/") + letter + ":");
    if (auto folder = platform::resolvedPath(link); folder && dirExists(*folder)) return *folder;
    if (letter == 'c') {
        if (auto folder = platform::resolvedPath(joinPath(prefix, "drive_c")); folder && dirExists(*folder)) {
            return *folder;
        }
    }
    return {};
}

// The parts below the drive, with "." dropped and ".." stopping at the drive's root.
std::vector<std::string> driveParts(const std::string& rest) {
    std::vector<std::string> parts;
    std::string part;
    auto flush = [&] {
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    };
    for (char c : rest) {
        if (c == '\\' || c == '/') {
            flush();
        } else {
            part += c;
        }
    }
    flush();
    return parts;
}

// The entry of the folder that the name means under Windows' case rules: the exact name when it
// exists, else the first entry that differs only in case.
std::optional<std::string> findEntry(const std::string& folder, const std::string& name) {
    const std::string exact = joinPath(folder, name);
    if (pathExists(exact)) return exact;
    for (const DirEntry& entry : listDirectory(folder)) {
        if (equalsIgnoreCase(entry.name, name)) return entry.path;
    }
    return std::nullopt;
}

}  // namespace

std::string winePath(const std::string& prefix, const std::string& windowsPath) {
    const std::string path = trim(windowsPath);
    if (path.size() < 2 || !isAsciiLetter(path[0]) || path[1] != ':') return {};
    if (path.size() > 2 && path[2] != '\\' && path[2] != '/') return {};  // "C:foo" depends on a current folder
    std::string current = driveFolder(prefix, asciiLower(path[0]));
    if (current.empty()) return {};
    bool lookingUp = true;
    for (const std::string& part : driveParts(path.substr(2))) {
        if (lookingUp) {
            if (std::optional<std::string> entry = findEntry(current, part)) {
                current = *entry;
                continue;
            }
            lookingUp = false;  // below a missing part nothing can be found
        }
        current = joinPath(current, part);
    }
    return current;
}

}  // namespace qn::storefronts
