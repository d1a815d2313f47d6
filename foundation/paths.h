#pragma once
// Paths as UTF-8 text, the path key every subsystem compares paths by, files, folders,
// machine facts and the data folder. On Linux the separator is '/', a leading '/' is kept,
// and path keys are case-sensitive, as the file system is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qn {

struct DirEntry {
    std::string name;
    std::string path;  // joinPath(folder, name)
    bool isDirectory = false;
    bool hidden = false;  // isHiddenName(name)
};

std::string joinPath(const std::string& base, const std::string& part);
std::string fileName(const std::string& path);
std::string fileStem(const std::string& path);
std::string fileExtension(const std::string& path);  // without the dot, lower-cased
std::string parentPath(const std::string& path);
std::string normalizePath(const std::string& path);
std::string pathKey(const std::string& path);
// Whether normalizePath and pathKey give the path back unchanged (a cheap test of the bytes;
// it may say no for a few short paths that are unchanged all the same, such as "/").
bool isNormalPath(const std::string& path);
// isNormalPath(folder + name) for the many entries of one folder, the cheap way a folder walk
// asks it: the folder's part (folder ends in '/') is tested once, each entry's name on its own.
// Exact for entry names (no '/'); a name holding '/' gets no, which only sends it the long way.
class NormalEntryPaths {
public:
    explicit NormalEntryPaths(const std::string& folder);
    bool isNormal(std::string_view name) const;

private:
    bool folderNormal_;
};
bool isPathInside(std::string_view candidateKey, std::string_view folderKey);
// Whether the key lies inside one of the folders (path keys).
template <typename FolderKeys>
bool insideAny(std::string_view key, const FolderKeys& folderKeys) {
    for (const auto& folder : folderKeys) {
        if (isPathInside(key, folder)) return true;
    }
    return false;
}

bool fileExists(const std::string& path);
bool dirExists(const std::string& path);
bool pathExists(const std::string& path);
std::optional<uint64_t> fileSize(const std::string& path);
// False (output untouched) when the file cannot be opened or read whole, or is not a plain file
// (a FIFO or a device is refused without waiting on it). With maxBytes, a larger file is refused
// before anything is read.
bool readFile(const std::string& path, std::string& out);
bool readFile(const std::string& path, std::string& out, uint64_t maxBytes);
// Writes path + ".tmp", flushes it, then renames it over the path: readers see the old or the new
// file. The temporary is always a new file (a leftover link there is removed, never followed); the
// new file keeps the permissions of the one it replaces, and a path that is a link has the file it
// leads to replaced, so the link stays. On failure `why`, when given, says what went wrong.
bool writeFileAtomic(const std::string& path, const std::string& bytes);
bool writeFileAtomic(const std::string& path, const std::string& bytes, std::string& why);
// The same for a file only the user may read or change (mode 0600 from its first byte); on failure
// `why` says what went wrong.
bool writePrivateFileAtomic(const std::string& path, const std::string& bytes, std::string& why);
// Creates every missing folder along a full path; a relative path gives false.
bool createDirectories(const std::string& path);
// A name file managers do not show: it begins with '.'.
bool isHiddenName(std::string_view name);
// Every entry of the folder but "." and "..", hidden ones included, in the order the file system
// returns them. No value when the folder cannot be read (no permission, an I/O error, a volume that
// is not mounted), so a caller can tell it from an empty one.
std::optional<std::vector<DirEntry>> readDirectory(const std::string& folder);
// Puts the entries in listing order: natural order of the names, bytes breaking ties.
void sortListing(std::vector<DirEntry>& entries);
// The folder's entries in listing order; empty when the folder cannot be read.
std::vector<DirEntry> listDirectory(const std::string& folder);
// The positions of the names in listing order: listingOrder(names)[0] is the first name's index.
std::vector<size_t> listingOrder(const std::vector<std::string>& names);
bool removeTree(const std::string& path);
std::optional<uint64_t> freeDiskSpace(const std::string& path);

std::string exeDirectory();
std::string tempDirectory();
std::string userName();
std::string computerName();
std::string dataFolder();
std::string coversFolder();

}  // namespace qn
