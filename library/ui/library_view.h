#pragma once
// The tiles and title of the current library section, built from the store, the section, the
// search text and the "In several folders" filter of the library state. The grid, the selection
// keys and the sidebar footer read only these.
#include <string>

#include "library/model/store.h"

namespace qn {

struct Game;
// Rebuilds libraryState().tiles and .sectionTitle. The caller holds the store lock.
void rebuildLibraryRows(Store& store) QN_REQUIRES(store.mutex);
// Rebuilds when the store's change counter moved, when the section, key, search, filter or Recent
// limit differs from the last build, or when the last build is older than 2 seconds; returns
// whether it rebuilt. now: seconds since 1970. The caller holds the store lock.
bool refreshLibraryTiles(Store& store, double now) QN_REQUIRES(store.mutex);
// The game's cover width / height: its emulator's cover shape (the group default's, when linked).
float coverAspectOf(Store& store, const Game& game) QN_REQUIRES(store.mutex);
// Title of the current section: "Recent", "All", "PC Games", the emulator's, group's or
// collection's name, "Discover", else "".
std::string sectionTitle(Store& store) QN_REQUIRES(store.mutex);

}  // namespace qn
