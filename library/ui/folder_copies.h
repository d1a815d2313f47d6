#pragma once
// Games that lie more than once in an emulator's game folders: the same top-level file or folder
// name in two or more of its games folders (an internal disk and an external drive, say).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "library/model/store.h"

namespace qn {

struct FolderCopy {
    std::string gameId;
    int32_t folderIndex = 0;  // position among the emulator's games folders; 0 = highest priority

    bool operator==(const FolderCopy&) const = default;
};

// Game id -> every copy of that game (itself included), by folderIndex ascending. Only games with
// a copy in another folder of the same emulator are keys; the members of a group share one list.
using FolderCopies = std::map<std::string, std::vector<FolderCopy>>;

// Pure; the caller holds the store lock.
FolderCopies findFolderCopies(Store& store) QN_REQUIRES(store.mutex);

}  // namespace qn
