#pragma once
// Folder listings of the scanner. Unlike a plain listing, these tell a folder that cannot be
// read (no permission, I/O error, a volume that is not mounted) from an empty one, so that a
// scan never takes the games of an unreadable folder for missing ones.
#include <optional>
#include <string>
#include <vector>

#include "foundation/paths.h"

namespace qn::scanner {

// Every entry of the folder but "." and "..", hidden ones included, in listing order (the order
// of qn::listDirectory). No value when the folder cannot be read.
std::optional<std::vector<DirEntry>> listFolder(const std::string& folder);

// The names of the visible files (not folders, not hidden) in the entries' order.
std::vector<std::string> visibleFileNames(const std::vector<DirEntry>& entries);

}  // namespace qn::scanner
