#pragma once
// Folder listings of the scanner. Unlike a plain listing, these tell a folder that cannot be
// read (no permission, I/O error, a volume that is not mounted) from an empty one, so that a
// scan never takes the games of an unreadable folder for missing ones.
#include <optional>
#include <string>
#include <vector>

#include "foundation/paths.h"

namespace qn::scanner {

// Every entry of the folder but "." and "..", hidden ones included, in listing order: natural
// order of the names, bytes breaking ties (the order of qn::listDirectory). No value when the
// folder cannot be read.
std::optional<std::vector<DirEntry>> listFolder(const std::string& folder);
// The same entries in the order the file system returns them, for callers that do not need
// the listing order (sorting is the costly part of a listing).
std::optional<std::vector<DirEntry>> listFolderUnsorted(const std::string& folder);

// The positions of the names in listing order: listingOrder(names)[0] is the first name's index.
std::vector<size_t> listingOrder(const std::vector<std::string>& names);

// The names of the visible files (not folders, not hidden) in the entries' order.
std::vector<std::string> visibleFileNames(const std::vector<DirEntry>& entries);

}  // namespace qn::scanner
