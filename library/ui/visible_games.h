#pragma once
// The games the library shows at all, before any section, search or collection: without games of
// hidden storefronts, games whose emulator is gone, the lower-priority copies of "Prioritize game
// folders" emulators, and the second record of one file that several linked emulators scan.
#include <vector>

#include "library/model/store.h"
#include "library/ui/folder_copies.h"

namespace qn {

struct Game;
// Store order. Pure; the caller holds the store lock while it uses the pointers.
std::vector<const Game*> visibleLibraryGames(Store& store, const FolderCopies& copies) QN_REQUIRES(store.mutex);

}  // namespace qn
