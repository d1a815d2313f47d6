#include "storefronts/wine_paths.h"

#include <cstdint>

#include "foundation/paths.h"
#include "foundation/text.h"
#include "platform/files.h"

namespace qn::storefronts {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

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

constexpr uint32_t kNone = UINT32_MAX;

// ASCII without capitals: its own lower-cased form, found without converting it (most names).
bool isLowerAscii(const std::string& name) {
    for (const char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z')) return false;
    }
    return true;
}

}  // namespace

std::string winePath(const std::string& prefix, const std::string& windowsPath) {
    return WinePaths().resolve(prefix, windowsPath);
}

WinePaths::WinePaths() : WinePaths(platform::readFolder) {}

WinePaths::WinePaths(Lister lister) : lister_(std::move(lister)) {}

std::string WinePaths::driveFolder(const std::string& prefix, char letter) {
    const std::string key = prefix + '\n' + letter;
    if (const auto known = drives_.find(key); known != drives_.end()) return known->second;
    std::string folder;
    const std::string link = joinPath(prefix, std::string("dosdevices/") + letter + ":");
    if (auto target = platform::resolvedPath(link); target && dirExists(*target)) {
        folder = *target;
    } else if (letter == 'c') {
        if (auto driveC = platform::resolvedPath(joinPath(prefix, "drive_c")); driveC && dirExists(*driveC)) {
            folder = *driveC;
        }
    }
    drives_.emplace(key, folder);
    return folder;
}

// The entry of the folder that the name means under Windows' case rules: the exact name when it
// exists, else the first entry in listing order that differs only in case.
std::optional<WinePaths::Resolved> WinePaths::findEntry(const std::string& folder, const std::string& name) {
    auto listed = folders_.find(folder);
    if (listed == folders_.end()) {
        // Most names are written as the files are: one look, and the folder is not listed.
        std::string exact = joinPath(folder, name);
        if (const std::optional<platform::PathFacts> facts = platform::pathFacts(exact, true)) {
            return Resolved{std::move(exact), facts->isDirectory ? Kind::Folder : Kind::File};
        }
        listed = folders_.emplace(folder, Listing(lister_(folder).value_or(std::vector<platform::FolderItem>()))).first;
    }
    const platform::FolderItem* entry = listed->second.find(name);
    if (entry == nullptr) return std::nullopt;
    // A listing tells folders from the rest, but not a file from a link that leads nowhere.
    return Resolved{joinPath(folder, entry->name), entry->isDirectory ? Kind::Folder : Kind::Unchecked};
}

WinePaths::Listing::Listing(std::vector<platform::FolderItem> items)
    : items_(std::move(items)), loweredAt_(items_.size(), kNone), table_(items_.size() + items_.size() / 2 + 1, kNone) {
    for (uint32_t i = 0; i < items_.size(); ++i) {
        const std::string& name = items_[i].name;
        if (!isLowerAscii(name)) {
            std::string lower = toLower(name);
            if (lower != name) {
                loweredAt_[i] = static_cast<uint32_t>(lowered_.size());
                lowered_.push_back(std::move(lower));
            }
        }
    }
    // lowered_ is complete: the views key() gives stay valid from here on.
    for (uint32_t i = 0; i < items_.size(); ++i) {
        uint32_t& first = table_[slotOf(key(i))];
        if (first == kNone) {
            first = i;
            continue;
        }
        // Names equal but for case, kept in listing order.
        const std::string& name = items_[i].name;
        if (listingOrder({items_[first].name, name}).front() == 1) {
            next_[i] = first;
            first = i;
            continue;
        }
        uint32_t at = first;
        while (next(at) != kNone && listingOrder({items_[next(at)].name, name}).front() == 0) at = next(at);
        if (next(at) != kNone) next_[i] = next(at);
        next_[at] = i;
    }
}

std::string_view WinePaths::Listing::key(uint32_t entry) const {
    const uint32_t at = loweredAt_[entry];
    return at == kNone ? std::string_view(items_[entry].name) : std::string_view(lowered_[at]);
}

size_t WinePaths::Listing::slotOf(std::string_view wanted) const {
    const size_t size = table_.size();
    for (size_t at = std::hash<std::string_view>()(wanted) % size;; at = at + 1 == size ? 0 : at + 1) {
        if (table_[at] == kNone || key(table_[at]) == wanted) return at;
    }
}

uint32_t WinePaths::Listing::next(uint32_t entry) const {
    const auto found = next_.find(entry);
    return found == next_.end() ? kNone : found->second;
}

const platform::FolderItem* WinePaths::Listing::find(const std::string& name) const {
    const uint32_t first = table_[slotOf(toLower(name))];
    for (uint32_t i = first; i != kNone; i = next(i)) {
        if (items_[i].name == name) return &items_[i];
    }
    return first == kNone ? nullptr : &items_[first];
}

WinePaths::Resolved WinePaths::resolveEntry(const std::string& prefix, const std::string& windowsPath) {
    const std::string path = trim(windowsPath);
    if (path.size() < 2 || !isAsciiLetter(path[0]) || path[1] != ':') return {};
    if (path.size() > 2 && path[2] != '\\' && path[2] != '/') return {};  // "C:foo" depends on a current folder
    Resolved current{driveFolder(prefix, asciiLower(path[0])), Kind::Folder};
    if (current.path.empty()) return {};
    bool lookingUp = true;
    for (const std::string& part : driveParts(path.substr(2))) {
        if (lookingUp) {
            if (std::optional<Resolved> entry = findEntry(current.path, part)) {
                current = std::move(*entry);
                continue;
            }
            lookingUp = false;  // below a missing part nothing can be found
        }
        current = {joinPath(current.path, part), Kind::Missing};
    }
    return current;
}

std::string WinePaths::resolve(const std::string& prefix, const std::string& windowsPath) {
    return resolveEntry(prefix, windowsPath).path;
}

std::string WinePaths::resolveFile(const std::string& prefix, const std::string& windowsPath) {
    Resolved found = resolveEntry(prefix, windowsPath);
    const bool isFile = found.kind == Kind::File || (found.kind == Kind::Unchecked && fileExists(found.path));
    return isFile ? std::move(found.path) : std::string();
}

}  // namespace qn::storefronts
