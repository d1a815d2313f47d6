#pragma once
// Rebuilding a damaged library file (Store::damage) when the user chooses to: every row that can
// still be read (emulators, folders, games and the kept values, as they are stored), through the
// tables and page by page (page_scan.h) wherever the tables lost the way to their rows, goes into a
// new library file, but for record rows that do not load as records (an id or text garbled), which
// only the damaged file keeps. The new file then takes the library's name; the damaged file is
// kept beside it, unchanged and with its write-ahead log, under a name that says what it is
// ("GameLibrary.damaged-20250314-101500.db"), by a swap a kill cannot leave half done
// (rebuild_swap.h).
#include <cstddef>
#include <ctime>
#include <functional>
#include <string>

#include "library/model/library_errors.h"
#include "library/model/rebuild_swap.h"

namespace qn {

struct Store;

struct LibraryRebuild {
    bool rebuilt = false;
    size_t gamesSaved = 0;      // into the new file
    size_t gamesRead = 0;       // games that could be read from the damaged file (each once)
    size_t gamesListed = 0;     // games the damaged file's index of game ids lists, as far as it can be read
    size_t missingPages = 0;    // pages the damaged file's header counts beyond its end
    size_t entriesLeftOut = 0;  // records whose rows read, but not as records: they stay in the damaged file
    std::string library;        // the library file
    std::string damagedCopy;    // where the damaged file is kept
    LibraryError error;         // why it was not rebuilt

    // How many games the damaged file seemed to hold: those its index lists, at least those read.
    size_t gamesHeld() const { return gamesListed > gamesRead ? gamesListed : gamesRead; }
};

// Called about once a second while a rebuild runs long, with the games read so far.
using RebuildProgress = std::function<void(size_t gamesRead)>;

// Rebuilds the file the store has open and opens the store on the new one, loaded. When it cannot
// be done (a full disk, say, or fewer games would be saved than were read), the store is open on
// the damaged file again as before and nothing new is left. A library file that is a link is
// rebuilt where the link leads (`library` names that file), and the link stays. Holds the store's
// lock throughout; `now` dates the kept file's name.
LibraryRebuild rebuildLibrary(Store& store, std::time_t now, const RebuildProgress& progress = {});

}  // namespace qn
