#pragma once
// What the Library tab's screens keep from frame to frame to spare work on a large library: all of
// it worked out again from the store, the settings and the screen state when missing, never saved.
// It lives in the tab's state record, so a reset of the record (a test fixture's) resets it too.
// UI thread only, like the record.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/ui/folder_copies.h"
#include "library/ui/library_tile.h"
#include "library/ui/title_order.h"

namespace qn {

struct Game;
struct TileSource;

// The inspector's facts about the whole library, kept while the store's change counter stays.
struct InspectorFacts {
    uint64_t changeCounter = 0;
    FolderCopies copies;
    std::string siblingsOf;
    std::vector<std::string> siblingIds;
};

// The PC game path field edits a copy kept between frames, so a keyboard that writes into it later
// finds it; shown is the text as the field last showed it.
struct PathFieldText {
    std::string text;
    std::string shown;
};

// The cover grid's memory of the tiles it drew: the decoded aspect of each tile's cover, and per
// aspect group the decoded aspects in order, so a newly decoded cover costs one insertion rather
// than a pass over every tile.
struct AspectGroup {
    size_t covers = 0;             // tiles of the group with a cover
    std::vector<float> decoded;    // ascending
    std::map<float, size_t> tileAspects;  // the coverAspect of its tiles, with how many have each
    float aspect = 0;              // the group's own aspect, 0 without one
};
struct CoverAspects {
    const LibraryTile* tilesData = nullptr;
    size_t tileCount = 0;
    uint64_t generation = 0;
    uint64_t changeCounter = 0;
    std::vector<float> decoded;    // per tile; 0 while unknown
    std::vector<size_t> groupOf;   // per tile; npos for a tile not looked at yet
    std::vector<float> tileAspect;  // per tile, its coverAspect as counted in its group
    std::vector<char> hasCover;     // per tile
    std::vector<AspectGroup> groups;
    std::unordered_map<std::string, size_t> groupIndex;  // by emulatorKey
    float smallestSlotAspect = 2.0f / 3.0f;
    size_t nextToAsk = 0;
    bool dirty = true;
};

// The view's changes to the tiles since the grid last looked at them, for the grid's memory of
// them: each step takes the tile at `removed` out (npos: none), then puts one in at `inserted`
// (npos: none), positions as the list stands at that step. Not complete when the tiles were put
// together anew in another way; the grid then looks at every tile again.
struct TileEdit {
    size_t removed;
    size_t inserted;
};
struct TileEdits {
    std::vector<TileEdit> steps;
    uint64_t from = 0;  // the tiles' change counter the steps start from
    bool complete = true;
};

// The searchable text of a game, folded, remembered per game until one of its parts changes:
// folding runs through Unicode normalisation and is too slow to repeat for every game and key.
struct SearchText {
    std::string libraryDisplayName;
    std::string title;
    std::string romPath;
    std::string platformHint;
    std::string emulatorName;
    std::string folded;
    bool made = false;
};

// The collections page's games: the library's visible games in title order, kept while the library
// does not change and built anew at least every 2 seconds for changes outside the store.
struct CollectionGames {
    uint64_t changeCounter = 0;
    double builtAt = 0.0;
    std::vector<const Game*> games;
    TitleOrder order;
    std::map<std::string, int> sourceCounts;
    std::map<const Game*, std::string> foldedTitles;
};

struct LibraryCaches {
    InspectorFacts inspector;
    PathFieldText pcPath;
    CoverAspects coverAspects;
    TileEdits tileEdits;
    uint64_t tilesGeneration = 1;  // grows with every full build of the tiles
    unsigned long long tileRebuilds = 0;
    TitleOrder titleOrder;  // of the section's games
    // What the tiles were last built from, for updates of a few games in place (library_view.cpp).
    std::shared_ptr<TileSource> tileSource;
    std::unordered_map<std::string, SearchText> searchTexts;  // by game id
    CollectionGames collectionGames;
    // What the tiles depend on outside the store, as last looked at.
    std::string outsideInputs;
    bool outsideInputsKnown = false;
    bool tabDrawn = false;  // the tab has drawn a frame since the record was made
};

}  // namespace qn
