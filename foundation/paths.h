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
    bool hidden = false;  // name begins with '.'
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
bool isPathInside(std::string_view candidateKey, std::string_view folderKey);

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
std::vector<DirEntry> listDirectory(const std::string& folder);  // sorted by naturalCompare of names
bool removeTree(const std::string& path);
// The mount point of a removable or mounted volume the path lives on when that volume is not
// mounted now (the Linux form of a missing drive letter); empty otherwise.
std::string missingDrive(const std::string& path);
std::optional<uint64_t> freeDiskSpace(const std::string& path);

std::string exeDirectory();
std::string tempDirectory();
std::string userName();
std::string computerName();
std::string dataFolder();
std::string coversFolder();

}  // namespace qn
