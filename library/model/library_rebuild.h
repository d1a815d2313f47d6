#pragma once
// Rebuilding a damaged library file (Store::damage) when the user chooses to: every row that can
// still be read (emulators, folders, games and the kept values, as they are stored) goes into a
// new library file, which then takes the library's name; the damaged file is kept beside it,
// unchanged and with its write-ahead log, under a name that says what it is
// ("GameLibrary.damaged-20250314-101500.db"). The library's name always leads to a whole file: the
// new one replaces the damaged one in one step, once the copy of the damaged one is kept.
#include <cstddef>
#include <ctime>
#include <string>

#include "library/model/library_errors.h"

namespace qn {

struct Store;

struct LibraryRebuild {
    bool rebuilt = false;
    size_t gamesSaved = 0;
    std::string library;      // the library file
    std::string damagedCopy;  // where the damaged file is kept
    LibraryError error;       // why it was not rebuilt
};

// Rebuilds the file the store has open and opens the store on the new one, loaded. When it cannot
// be done (a full disk, say), the store is open on the damaged file again as before and nothing
// new is left. Holds the store's lock throughout; `now` dates the kept file's name.
LibraryRebuild rebuildLibrary(Store& store, std::time_t now);

// Removes what a rebuild that was cut short (by a kill or a power cut) left beside the library:
// its half-made new file. The library itself is whole then, as the damaged file it was.
void removeUnfinishedRebuild(const std::string& library);

}  // namespace qn
