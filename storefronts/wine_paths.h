#pragma once
// Windows paths that the Windows store clients running in a Wine prefix wrote ("C:\Games\Foo")
// turned into the Linux paths they name, the way Wine itself finds them.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files.h"

namespace qn::storefronts {

// "X:\a\b" (either separator) goes through the prefix's drive link "dosdevices/x:" (drive C also
// through "drive_c" when the link is missing), resolved to the folder it names. As on Windows, ".."
// never climbs above the drive, and a part whose case differs from the file's is found as Wine
// finds it. "" when the path names no drive of the prefix (no drive letter, a network path, a
// drive without a link).
std::string winePath(const std::string& prefix, const std::string& windowsPath);

// winePath for the many paths of one scan. A folder searched for a name of other letter case is
// listed once and remembered, so a scan is linear in its paths plus the entries of the folders on
// them, however many paths lead through one big folder (bench/wine_scan_bench). For one scan
// only: what changes on disk after a folder was listed is not seen. One thread.
class WinePaths {
public:
    // How a folder is listed: all its entries, in any order; none when it cannot be read.
    using Lister = std::function<std::optional<std::vector<platform::FolderItem>>(const std::string& folder)>;

    WinePaths();
    explicit WinePaths(Lister lister);

    std::string resolve(const std::string& prefix, const std::string& windowsPath);
    // The path when it names a file that exists (not a folder), else "": the look that found it
    // already told, so the file is not looked for again.
    std::string resolveFile(const std::string& prefix, const std::string& windowsPath);

private:
    enum class Kind { Missing, File, Folder, Unchecked };  // Unchecked: not a folder, maybe not there
    struct Resolved {
        std::string path;
        Kind kind = Kind::Missing;
    };

    // One folder's entries, found by name exactly or ignoring case.
    class Listing {
    public:
        explicit Listing(std::vector<platform::FolderItem> items);
        // The entry of exactly this name, else the first in listing order whose name equals it
        // but for case; none when there is no such entry.
        const platform::FolderItem* find(const std::string& name) const;

    private:
        std::string_view key(uint32_t entry) const;  // its lower-cased name
        // Where the table holds the first entry of this key, or the empty slot where it would go.
        size_t slotOf(std::string_view key) const;
        uint32_t next(uint32_t entry) const;  // the next entry of its key, in listing order

        // Kept small, since a scan pays for every page of it: a folder of 50,000 entries costs
        // about 4 bytes per entry beyond its listing.
        std::vector<platform::FolderItem> items_;
        std::vector<uint32_t> loweredAt_;   // per entry: its lower-cased name in lowered_, if it differs
        std::vector<std::string> lowered_;
        // Open addressing over lower-cased names, each slot the first of its entries in listing
        // order; the rest of a key's entries (names equal but for case, rare) follow in next_.
        std::vector<uint32_t> table_;
        std::unordered_map<uint32_t, uint32_t> next_;
    };

    Resolved resolveEntry(const std::string& prefix, const std::string& windowsPath);
    std::string driveFolder(const std::string& prefix, char letter);
    std::optional<Resolved> findEntry(const std::string& folder, const std::string& name);

    Lister lister_;
    std::map<std::string, std::string> drives_;  // by prefix and drive letter
    std::unordered_map<std::string, Listing> folders_;  // the folders listed so far
};

}  // namespace qn::storefronts
