#include "foundation/paths.h"

#include <algorithm>
#include <memory>
#include <cstring>

#include "foundation/text.h"
#include "foundation/time_split.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/unicode.h"

namespace qn {
namespace {

constexpr uint64_t kMaxReadBytes = 2147483648ull;  // 2 GiB; exactly 2 GiB is still read
constexpr size_t kReadChunkBytes = 16777216;        // 16 MiB per read call

// Trailing separators go while more than one character remains, so "/" stays "/".
std::string withoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string createdFolder(std::string path) {
    createDirectories(path);
    return path;
}

}  // namespace

std::string joinPath(const std::string& base, const std::string& part) {
    if (base.empty()) return part;
    if (part.empty()) return base;
    const size_t start = part.find_first_not_of('/');
    const std::string rest = start == std::string::npos ? std::string() : part.substr(start);
    if (base.back() == '/') return base + rest;
    return base + "/" + rest;
}

std::string fileName(const std::string& path) {
    const std::string stripped = withoutTrailingSeparators(path);
    const size_t separator = stripped.rfind('/');
    return separator == std::string::npos ? stripped : stripped.substr(separator + 1);
}

std::string fileStem(const std::string& path) {
    const std::string name = fileName(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::string fileExtension(const std::string& path) {
    // The text after the last dot of fileName(path), found in place: scans ask this of every file.
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    size_t dot = std::string::npos;
    for (size_t i = end; i > 0; --i) {
        const char c = path[i - 1];
        if (c == '/') break;
        if (c == '.') {
            dot = i - 1;
            break;
        }
    }
    // No dot, or a dot that begins the name: no extension.
    if (dot == std::string::npos || dot == 0 || path[dot - 1] == '/') return {};
    std::string extension(path, dot + 1, end - dot - 1);
    // Nearly every extension is ASCII: lower-cased in place, without a second copy.
    if (std::any_of(extension.begin(), extension.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return toLower(extension);
    }
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

std::string parentPath(const std::string& path) {
    const std::string stripped = withoutTrailingSeparators(path);
    const size_t separator = stripped.rfind('/');
    if (separator == std::string::npos) return {};
    // The parent of a top-level entry is the root; the root itself has none.
    if (separator == 0) return stripped.size() > 1 ? "/" : "";
    return stripped.substr(0, separator);
}

bool isNormalPath(const std::string& path) {
    const size_t n = path.size();
    if (n < 2 || static_cast<unsigned char>(path.front()) <= 0x20 || static_cast<unsigned char>(path.back()) <= 0x20 ||
        path.back() == '/') {
        return false;
    }
    // Every part between separators is non-empty and neither "." nor "..".
    const char* const text = path.data();
    size_t start = text[0] == '/' ? 1 : 0;
    for (;;) {
        const void* found = std::memchr(text + start, '/', n - start);
        const size_t end = found ? static_cast<size_t>(static_cast<const char*>(found) - text) : n;
        const size_t length = end - start;
        if (length == 0 || (text[start] == '.' && (length == 1 || (length == 2 && text[start + 1] == '.')))) {
            return false;
        }
        if (end == n) return true;
        start = end + 1;
    }
}

NormalEntryPaths::NormalEntryPaths(const std::string& folder) : folderNormal_(isNormalPath(folder + "x")) {}

bool NormalEntryPaths::isNormal(std::string_view name) const {
    // With the folder's part normal, the path is normal when the name is one non-empty part that
    // is neither "." nor ".." and does not end in a blank or control character.
    return folderNormal_ && !name.empty() && name != "." && name != ".." &&
           static_cast<unsigned char>(name.back()) > 0x20 && name.find('/') == std::string_view::npos;
}

std::string normalizePath(const std::string& path) {
    // Paths kept by the library are normal already; they need no splitting and joining.
    if (isNormalPath(path)) return path;
    const std::string trimmed = trim(path);
    if (trimmed.empty()) return {};
    const bool absolute = trimmed[0] == '/';
    std::vector<std::string> parts;
    for (const std::string& piece : split(trimmed, '/', false)) {
        if (piece == ".") continue;
        if (piece == "..") {
            if (parts.empty()) {
                if (!absolute) parts.push_back(piece);  // the root is its own parent
            } else if (parts.back() == "..") {
                parts.push_back(piece);
            } else {
                parts.pop_back();
            }
            continue;
        }
        parts.push_back(piece);
    }
    const std::string joined = join(parts, "/");
    return absolute ? "/" + joined : joined;
}

std::string pathKey(const std::string& path) {
    return withoutTrailingSeparators(normalizePath(path));
}

bool isPathInside(std::string_view candidateKey, std::string_view folderKey) {
    if (folderKey.empty()) return false;
    if (candidateKey == folderKey) return true;
    if (candidateKey.substr(0, folderKey.size()) != folderKey) return false;
    // The root key "/" already ends in the separator.
    return folderKey.back() == '/' || candidateKey[folderKey.size()] == '/';
}

bool fileExists(const std::string& path) {
    const auto facts = platform::pathFacts(path, true);
    return facts && !facts->isDirectory;
}

bool dirExists(const std::string& path) {
    const auto facts = platform::pathFacts(path, true);
    return facts && facts->isDirectory;
}

bool pathExists(const std::string& path) { return platform::pathFacts(path, true).has_value(); }

std::optional<uint64_t> fileSize(const std::string& path) {
    const auto facts = platform::pathFacts(path, true);
    if (!facts) return std::nullopt;
    return facts->size;
}

bool readFile(const std::string& path, std::string& out) { return readFile(path, out, kMaxReadBytes); }

bool readFile(const std::string& path, std::string& out, uint64_t maxBytes) {
    const platform::File file = platform::openForReading(path);
    if (!file.isOpen()) return false;
    const std::optional<uint64_t> size = platform::openFileSize(file);
    if (!size || *size > maxBytes) return false;
    std::string bytes(static_cast<size_t>(*size), '\0');
    size_t offset = 0;
    while (offset < bytes.size()) {
        const size_t want = std::min(kReadChunkBytes, bytes.size() - offset);
        const int64_t got = platform::readSome(file, bytes.data() + offset, want);
        // An error, or a file that shrank under us: the caller gets nothing rather than a
        // silently cut file.
        if (got <= 0) return false;
        offset += static_cast<size_t>(got);
    }
    out = std::move(bytes);
    return true;
}

namespace {

// How many temporary names a write tries past folders that hold them.
constexpr int kTemporaryNames = 8;

bool writeAtomic(const std::string& path, const std::string& bytes, bool ownerOnly, std::string& why) {
    // A linked file (a settings file kept with the user's other settings) is replaced where the
    // link leads, so the link stays.
    std::string target = path;
    std::optional<platform::PathFacts> facts = platform::pathFacts(path, false);
    if (facts && facts->isSymlink) {
        const std::optional<std::string> resolved = platform::resolvedPath(path);
        if (!resolved) {
            why = "it is a link to something that does not exist";
            return false;
        }
        target = *resolved;
        facts = platform::pathFacts(target, false);
    }
    const std::string folder = parentPath(target);
    createDirectories(folder);
    // The new file keeps the permissions of the one it replaces.
    std::optional<unsigned> permissions;
    if (ownerOnly) {
        permissions = 0600;
    } else if (facts && facts->isRegular) {
        permissions = facts->permissions;
    }
    // "<file>.tmp", or where a folder of that name stands, "<file>.tmp-2" and on: every writer of
    // the path takes the first name no folder holds, so two writers still meet on one name and a
    // crash's leftover is found by the next write. Held until it is closed: a second writer of the
    // same path fails instead of interleaving.
    std::string temporary;
    platform::File file;
    for (int n = 1; n <= kTemporaryNames; ++n) {
        temporary = target + (n == 1 ? std::string(".tmp") : ".tmp-" + std::to_string(n));
        file = platform::createExclusiveForWriting(temporary, permissions);
        if (file.isOpen()) break;
        why = platform::lastFileError();
        const std::optional<platform::PathFacts> inTheWay = platform::pathFacts(temporary, false);
        if (!inTheWay || !inTheWay->isDirectory) return false;
    }
    if (!file.isOpen()) return false;
    if (!platform::writeAll(file, bytes.data(), bytes.size()) || !platform::flushToDisk(file)) {
        why = platform::lastFileError();
        platform::removeFile(temporary);
        return false;
    }
    if (!platform::renameReplacing(temporary, target)) {
        why = platform::lastFileError();
        platform::removeFile(temporary);
        return false;
    }
    platform::flushFolder(folder);
    return true;
}

}  // namespace

bool writeFileAtomic(const std::string& path, const std::string& bytes) {
    std::string why;
    return writeFileAtomic(path, bytes, why);
}

bool writeFileAtomic(const std::string& path, const std::string& bytes, std::string& why) {
    return writeAtomic(path, bytes, false, why);
}

bool writePrivateFileAtomic(const std::string& path, const std::string& bytes, std::string& why) {
    return writeAtomic(path, bytes, true, why);
}

bool createDirectories(const std::string& path) {
    if (path.empty()) return false;
    if (dirExists(path)) return true;
    const std::string normalized = normalizePath(path);
    // Only full paths: a relative one would land wherever the process happens to run.
    if (normalized.empty() || normalized[0] != '/') return false;
    std::string current;
    for (const std::string& part : split(normalized, '/', false)) {
        current += "/" + part;
        if (!platform::makeDirectory(current)) return false;
    }
    return true;
}

bool isHiddenName(std::string_view name) {
    return !name.empty() && name[0] == '.';
}

std::optional<std::vector<DirEntry>> readDirectory(const std::string& folder) {
    TimeSplit::Share share("walk");
    const auto items = platform::readFolder(folder);
    if (!items) return std::nullopt;
    std::vector<DirEntry> entries;
    entries.reserve(items->size());
    for (const platform::FolderItem& item : *items) {
        DirEntry entry;
        entry.name = item.name;
        entry.path = joinPath(folder, item.name);
        entry.isDirectory = item.isDirectory;
        entry.hidden = isHiddenName(item.name);
        entries.push_back(std::move(entry));
    }
    return entries;
}

void sortListing(std::vector<DirEntry>& entries) {
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const DirEntry& entry : entries) names.push_back(entry.name);
    std::vector<DirEntry> sorted;
    sorted.reserve(entries.size());
    for (size_t i : listingOrder(names)) sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

std::vector<DirEntry> listDirectory(const std::string& folder) {
    std::optional<std::vector<DirEntry>> entries = readDirectory(folder);
    if (!entries) return {};
    sortListing(*entries);
    return std::move(*entries);
}

std::vector<size_t> listingOrder(const std::vector<std::string>& names) {
    // naturalCompare's order, with each name that is not ASCII converted to UTF-16 once, on first
    // need, rather than once per comparison: a folder of thousands of names compares each many times.
    const size_t count = names.size();
    std::vector<char> ascii(count);
    for (size_t i = 0; i < count; ++i) {
        ascii[i] = std::all_of(names[i].begin(), names[i].end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    }
    std::vector<std::u16string> wide(count);
    std::vector<char> converted(count);
    auto wideOf = [&](size_t i) -> const std::u16string& {
        if (!converted[i]) {
            wide[i] = utf8ToWide(names[i]);
            converted[i] = true;
        }
        return wide[i];
    };
    // Names that differ only in case are two entries; bytes break the tie so the order stays the
    // same from one listing to the next.
    auto listedBefore = [&](size_t a, size_t b) {
        std::optional<int> order;
        if (ascii[a] && ascii[b]) order = platform::compareNaturalAscii(names[a], names[b]);
        if (!order) order = platform::compareNatural(wideOf(a), wideOf(b));
        const int sign = order ? *order : naturalCompare(names[a], names[b]);
        return sign != 0 ? sign < 0 : names[a] < names[b];
    };
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), listedBefore);
    return order;
}

bool removeTree(const std::string& path) {
    // Links are looked at, not through: a link to a folder goes as a link, and nothing
    // outside the tree is ever touched.
    const auto facts = platform::pathFacts(path, false);
    if (!facts) return false;
    if (!facts->isDirectory) return platform::removeFile(path);
    // A folder the owner may not change is the Linux form of a read-only entry: it goes too.
    if (!facts->ownerFullAccess) platform::grantOwnerFullAccess(path);
    if (const auto items = platform::readFolder(path)) {
        for (const platform::FolderItem& item : *items) removeTree(joinPath(path, item.name));
    }
    return platform::removeDirectory(path);
}

std::optional<uint64_t> freeDiskSpace(const std::string& path) { return platform::freeSpace(path); }

std::string exeDirectory() {
    const std::string executable = platform::executablePath();
    return executable.empty() ? std::string() : parentPath(executable);
}

std::string tempDirectory() {
    const std::string fromEnvironment = platform::environmentVariable("TMPDIR");
    return withoutTrailingSeparators(fromEnvironment.empty() ? "/tmp" : fromEnvironment);
}

std::string userName() { return platform::loginName(); }

std::string computerName() {
    const std::string name = platform::hostName();
    return name.empty() ? "Linux PC" : name;
}

// The folders' names are never destroyed: threads still running while the process exits (a host's
// service threads, which a static takes down) log, and the log's file is in the data folder, so a
// name destroyed with the statics made after its first use would be read after it was freed.
std::string dataFolder() {
    static const std::string& folder = *new std::string([] {
        std::string chosen = platform::environmentVariable("QUARN_DATA_DIR");
        if (chosen.empty()) {
            const std::string xdgData = platform::environmentVariable("XDG_DATA_HOME");
            const std::string home = platform::homeDirectory();
            // A relative XDG_DATA_HOME is invalid and ignored.
            if (startsWith(xdgData, "/")) chosen = joinPath(xdgData, "Quarn");
            else if (!home.empty()) chosen = joinPath(home, ".local/share/Quarn");
            else chosen = "Quarn";
        }
        return createdFolder(chosen);
    }());
    return folder;
}

std::string coversFolder() {
    static const std::string& folder = *new std::string(createdFolder(joinPath(dataFolder(), "covers")));
    return folder;
}

}  // namespace qn
