/*
 * Reads and sorts a folder's entries, and picks visible file names from such a list without
 * reordering them.
 */
#include "library/scan/folder_listing.h"

namespace qn::scanner {

std::optional<std::vector<DirEntry>> listFolder(const std::string& folder) {
    std::optional<std::vector<DirEntry>> entries = readDirectory(folder);
    // A failed read skips the sort and is returned as no value.
    if (entries) sortListing(*entries);
    return entries;
}

std::vector<std::string> visibleFileNames(const std::vector<DirEntry>& entries) {
    std::vector<std::string> names;
    for (const DirEntry& entry : entries) {
        if (!entry.isDirectory && !entry.hidden) names.push_back(entry.name);
    }
    return names;
}

}  // namespace qn::scanner
