#include "library/ui/library_view.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "extras/recommendation_actions.h"
#include "extras/suggestions.h"
#include "foundation/contracts.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/logic/collections.h"
#include "library/logic/lower_key.h"
#include "library/logic/profiles.h"
#include "library/model/model_tables.h"
#include "library/model/store.h"
#include "library/scan/link_groups.h"
#include "library/ui/folder_copies.h"
#include "library/ui/library_state.h"
#include "library/ui/title_order.h"
#include "library/ui/visible_games.h"
#include "storefronts/library_filter.h"

namespace qn {
namespace {

float presetAspect(const std::string& key) {
    const CoverAspectPreset& preset = findCoverAspectPreset(key);
    return preset.width / preset.height;
}

bool madeFrom(const SearchText& text, const Game& g, const std::string& emulator) {
    return text.made && text.title == g.title && text.libraryDisplayName == g.libraryDisplayName &&
           text.romPath == g.romPath && text.platformHint == g.platformHint && text.emulatorName == emulator;
}

// The display title, the stored title, the file name, the platform hint and the emulator's name
// ("PC" without one), folded for search.
const std::string& foldedSearchText(const Game& game, const std::string& emulatorName) QN_REQUIRES(uiThread) {
    SearchText& text = libraryState().caches.searchTexts[game.id];
    if (!madeFrom(text, game, emulatorName)) {
        text.folded = foldForSearch(game.displayTitle() + " " + game.title + " " + fileName(game.romPath) + " " +
                                    game.platformHint + " " + emulatorName);
        text.libraryDisplayName = game.libraryDisplayName;
        text.title = game.title;
        text.romPath = game.romPath;
        text.platformHint = game.platformHint;
        text.emulatorName = emulatorName;
        text.made = true;
    }
    return text.folded;
}

// Per lower-cased emulator id: what the tiles of its games take from it.
struct EmulatorFacts {
    std::string name;
    std::string tileKey;  // lower-cased id of its group's default, else its own
    float coverAspect = 2.0f / 3.0f;
};

std::unordered_map<std::string, EmulatorFacts> emulatorFacts(Store& store, const std::vector<links::Group>& groups)
    QN_REQUIRES(store.mutex) {
    std::unordered_map<std::string, EmulatorFacts> facts;
    for (const Emulator& emulator : store.emulators) {
        // A later emulator with the same lower-cased id replaces the earlier name.
        const std::string lower = toLower(emulator.id);
        EmulatorFacts& f = facts[lower];
        f.name = emulator.name;
        f.tileKey = lower;
        f.coverAspect = presetAspect(emulator.coverAspectRatioRaw);
    }
    for (const links::Group& group : groups) {
        if (!group.defaultEmulator) continue;
        const std::string defaultKey = toLower(group.defaultEmulator->id);
        const float aspect = presetAspect(group.defaultEmulator->coverAspectRatioRaw);
        for (const Emulator* member : group.members) {
            EmulatorFacts& f = facts[toLower(member->id)];
            f.tileKey = defaultKey;
            f.coverAspect = aspect;
        }
    }
    return facts;
}

bool notOnThisPc(const Game& game) {
    if (!game.rommRomID || game.rommStatus != "in_romm") return false;
    if (startsWith(game.romPath, "/ROMM/")) return true;
    return game.rommImported.value_or(false) && !game.romExists();
}

std::string storeName(const Game& game) {
    const auto store = storefrontFromKey(game.librarySourceID);
    return store ? storefrontDisplayName(*store) : std::string();
}

void buildDiscoverTiles(Store& store, LibraryState& state) QN_REQUIRES(store.mutex) {
    state.tiles.clear();
    for (const recs::Suggestion& s : recs::suggestionsFor(store)) {
        LibraryTile tile;
        tile.id = "rec:" + s.id;
        tile.title = s.title;
        tile.coverUrl = recs::coverUrl(s);
        tile.coverAspect = 2.0f / 3.0f;
        tile.isRecommendation = true;
        state.tiles.push_back(std::move(tile));
    }
    state.sectionTitle = "Discover";
}

// What the tiles show besides the search text.
std::string viewSignature(const LibraryState& state) {
    return std::to_string(static_cast<int>(state.section)) + "|" + state.sectionKey + "|" +
           (state.severalFoldersOnly ? "1" : "0") + "|" + std::to_string(profiles::recentLimit());
}

std::string tilesSignature(const LibraryState& state) { return viewSignature(state) + "|" + state.searchText; }

std::vector<std::string> searchWords(const std::string& searchText) {
    std::vector<std::string> words = splitWhitespace(searchText);
    for (std::string& word : words) word = foldForSearch(word);
    return words;
}

// The romPath and emulator of a game whose showing depends on other games, as last built.
uint64_t placeHash(const Game& game) {
    const size_t path = std::hash<std::string>{}(game.romPath);
    const size_t emulator = std::hash<std::string>{}(game.emulatorIDString);
    return static_cast<uint64_t>(path) * 1000003u ^ static_cast<uint64_t>(emulator);
}

}  // namespace

// What the current tiles were built from, kept so that a change to a few games updates them in
// place. Only games can change under it: a change of an emulator, a folder, the settings or the
// section builds everything anew.
struct TileSource {
    Section section = Section::All;
    bool severalFoldersOnly = false;
    std::unordered_map<std::string, EmulatorFacts> facts;  // by lower-cased emulator id
    storefronts::LibraryFilter storefrontFilter;
    std::unordered_set<std::string> copyIds;  // games with copies in several folders
    // Emulators whose games decide each other's showing: two or more games folders (copies) or a
    // link group (one file of several members). A change to where such a game lies, or to whom it
    // belongs, is left to a full build.
    std::unordered_set<std::string> sharedEmulators;  // lower case
    struct SharedGame {
        uint64_t place = 0;   // placeHash
        bool hidden = false;  // a hidden copy or a linked duplicate
    };
    std::unordered_map<std::string, SharedGame> sharedGames;  // by id
    std::string sectionEmulator;                               // lower case
    std::set<std::string> groupMembers;                        // lower case
    std::vector<std::string> words;                            // folded
    std::optional<collections::Matcher> collectionMatcher;     // a collection with sources
    // A collection of picked games: its ids (lower case) in its order, and for each the ids of the
    // store's games that have it ignoring case (usually one).
    bool pickedCollection = false;
    std::vector<std::string> pickedIds;
    std::unordered_map<std::string, std::vector<std::string>> gamesOfPickedId;
    std::vector<std::string> recentGames;  // Recent: every shown played game, newest first
    size_t recentLimit = 0;
    LowerIds lowerOf;
    // For a change of the search alone (typing): what the tiles show besides the search, and a
    // title-ordered section's games before the filters with their searchable texts (made on the
    // first search), as the store stood at gamesCounter.
    std::string view;
    std::vector<const Game*> sectionGames;
    std::vector<const std::string*> sectionTexts;
    uint64_t gamesCounter = 0;
    bool hasSectionGames = false;
    // Speed (library_view_bench, typing in Search): the tiles of the whole section (those "In
    // several folders" keeps), each with its game's place in sectionGames, are made once. While a
    // search is shown they wait in allTiles, and a key moves the fitting ones out to be shown (and
    // the shown ones back first), so it makes and copies no tile.
    std::vector<LibraryTile> allTiles;
    std::vector<uint32_t> allPlaces;
    std::vector<uint32_t> shownFrom;  // per shown tile, its place in allTiles
    bool allShown = false;  // the shown tiles are the whole section's (no search)
    bool allKept = false;   // allTiles holds the whole section's (the shown ones moved out)

    const std::string& lowerEmulator(const Game& g) { return lowerOf(g.emulatorIDString); }

    bool isShared(const Game& g) { return !g.emulatorIDString.empty() && sharedEmulators.count(lowerEmulator(g)); }

    // Shown in the library at all (visibleLibraryGames), for a game whose place did not change.
    bool visible(const Game& g) {
        if (g.emulatorIDString.empty()) return storefrontFilter.shows(g);
        if (!facts.count(lowerEmulator(g))) return false;
        const auto shared = sharedGames.find(g.id);
        return shared == sharedGames.end() || !shared->second.hidden;
    }

    // The section's own test, as applied to the title-ordered games.
    bool inSection(const Game& g) {
        switch (section) {
        case Section::Emulator: return lowerEmulator(g) == sectionEmulator;
        case Section::Group: return groupMembers.count(lowerEmulator(g)) > 0;
        case Section::PcGames: return g.emulatorIDString.empty();
        case Section::Collection: return collectionMatcher && collectionMatcher->matches(g, lowerEmulator(g));
        default: return true;
        }
    }

    // The filters over the section's list: "In several folders" and the search words.
    bool passesFilters(const Game& g) QN_REQUIRES(uiThread) {
        if (severalFoldersOnly && !copyIds.count(g.id)) return false;
        return words.empty() || holdsWords(searchText(g));
    }

    const std::string& searchText(const Game& g) QN_REQUIRES(uiThread) {
        static const std::string pc = "PC";
        static const std::string none;
        const auto f = g.emulatorIDString.empty() ? facts.end() : facts.find(lowerEmulator(g));
        const std::string& emulatorName = g.emulatorIDString.empty() ? pc : (f != facts.end() ? f->second.name : none);
        return foldedSearchText(g, emulatorName);
    }

    bool holdsWords(const std::string& text) const {
        return std::all_of(words.begin(), words.end(), [&](const std::string& w) { return text.find(w) != std::string::npos; });
    }

    LibraryTile tileOf(const Game& g) {
        const std::string& lower = lowerEmulator(g);
        const auto f = g.emulatorIDString.empty() ? facts.end() : facts.find(lower);
        LibraryTile tile;
        tile.id = g.id;
        tile.title = g.displayTitle();
        tile.coverUrl = g.coverImageURLString;
        tile.coverAspect = f != facts.end() ? f->second.coverAspect : presetAspect("2:3");
        tile.emulatorKey = f != facts.end() ? f->second.tileKey : lower;
        tile.notOnThisPc = notOnThisPc(g);
        tile.notInstalled = storefrontFromKey(g.librarySourceID) && g.storefrontInstalled == false;
        tile.romPath = g.romPath;
        tile.storeName = storeName(g);
        return tile;
    }
};

namespace {

// The library order of two games: title order, then store order, as the stable sort of a build.
struct TitleBefore {
    TitleOrder& order;
    bool operator()(const Game& a, const Game& b) const {
        const titles::TitleSortKey& ka = order.keyOf(a);
        const titles::TitleSortKey& kb = order.keyOf(b);
        if (titles::compareTitles(ka, kb)) return true;
        if (titles::compareTitles(kb, ka)) return false;
        return &a < &b;  // both point into the store's list
    }
};

// Recent's order: the newest play first, then the library order.
struct RecentBefore {
    TitleBefore title;
    bool operator()(const Game& a, const Game& b) const {
        if (*a.lastPlayed != *b.lastPlayed) return *a.lastPlayed > *b.lastPlayed;
        return title(a, b);
    }
};

std::shared_ptr<TileSource> makeSource(Store& store, const LibraryState& state, const std::vector<links::Group>& groups,
                                       const FolderCopies& copies) QN_REQUIRES(store.mutex) {
    auto source = std::make_shared<TileSource>();
    source->section = state.section;
    source->severalFoldersOnly = state.severalFoldersOnly;
    source->facts = emulatorFacts(store, groups);
    source->storefrontFilter = storefronts::LibraryFilter::current();
    for (const auto& [id, list] : copies) source->copyIds.insert(id);

    std::unordered_map<std::string, int> gamesFolders;
    for (const GameFolder& folder : store.folders) {
        if (folderPurposeFromString(folder.folderPurpose) == FolderPurpose::Games) ++gamesFolders[toLower(folder.emulatorID)];
    }
    for (const auto& [emulator, count] : gamesFolders) {
        if (count >= 2) source->sharedEmulators.insert(emulator);
    }
    for (const links::Group& group : groups) {
        for (const Emulator* member : group.members) source->sharedEmulators.insert(toLower(member->id));
    }

    source->sectionEmulator = toLower(state.sectionKey);
    if (state.section == Section::Group) {
        for (const links::Group& group : groups) {
            if (group.id != state.sectionKey) continue;
            for (const Emulator* member : group.members) source->groupMembers.insert(toLower(member->id));
        }
    }
    source->words = searchWords(state.searchText);
    source->view = viewSignature(state);
    if (state.section == Section::Collection) {
        if (const std::optional<collections::Collection> collection = collections::find(state.sectionKey)) {
            if (collection->sources.empty()) {
                source->pickedCollection = true;
                for (const std::string& id : collection->gameIds) source->pickedIds.push_back(toLower(id));
            } else {
                source->collectionMatcher.emplace(*collection, groups);
            }
        }
    }
    source->recentLimit = static_cast<size_t>(profiles::recentLimit());
    return source;
}

// Notes which games depend on others for their showing, and which of them are hidden.
void noteSharedGames(Store& store, TileSource& source, const std::vector<const Game*>& visible)
    QN_REQUIRES(store.mutex) {
    if (source.sharedEmulators.empty()) return;
    size_t next = 0;  // visible keeps the store's order
    for (const Game& game : store.games) {
        const bool shown = next < visible.size() && visible[next] == &game;
        if (shown) ++next;
        if (!source.isShared(game)) continue;
        source.sharedGames[game.id] = {placeHash(game), !shown && source.facts.count(source.lowerEmulator(game)) > 0};
    }
}

// Picked collection: for each picked id, the shown game that has it ignoring case (of several, the
// last in library order).
void buildPickedTiles(Store& store, TileSource& source, LibraryState& state) QN_REQUIRES(uiThread, store.mutex) {
    TitleBefore before{state.caches.titleOrder};
    state.tiles.clear();
    for (const std::string& picked : source.pickedIds) {
        const Game* winner = nullptr;
        const auto ids = source.gamesOfPickedId.find(picked);
        if (ids == source.gamesOfPickedId.end()) continue;
        for (const std::string& id : ids->second) {
            const Game* game = store.findGame(id);
            if (!game || !source.visible(*game)) continue;
            if (!winner || before(*winner, *game)) winner = game;
        }
        if (winner && source.passesFilters(*winner)) state.tiles.push_back(source.tileOf(*winner));
    }
}

// The searchable texts of a title-ordered section's games, looked up once for the section: at
// most `count` more of them (a search takes all at once; frames that change nothing take a few).
void noteSectionTexts(TileSource& source, size_t count = SIZE_MAX) QN_REQUIRES(uiThread) {
    const size_t end = source.sectionGames.size() - source.sectionTexts.size() > count
                           ? source.sectionTexts.size() + count
                           : source.sectionGames.size();
    source.sectionTexts.reserve(source.sectionGames.size());
    while (source.sectionTexts.size() < end) {
        source.sectionTexts.push_back(&source.searchText(*source.sectionGames[source.sectionTexts.size()]));
    }
}

// A title-ordered section: its games that pass the filters.
void buildSectionTiles(TileSource& source, LibraryState& state) QN_REQUIRES(uiThread) {
    state.tiles.clear();
    source.allPlaces.clear();
    source.allShown = source.words.empty();
    source.allKept = false;
    if (!source.allShown) noteSectionTexts(source);
    for (size_t i = 0; i < source.sectionGames.size(); ++i) {
        const Game& g = *source.sectionGames[i];
        if (source.severalFoldersOnly && !source.copyIds.count(g.id)) continue;
        if (source.allShown) {
            source.allPlaces.push_back(static_cast<uint32_t>(i));
        } else if (!source.holdsWords(*source.sectionTexts[i])) {
            continue;
        }
        state.tiles.push_back(source.tileOf(g));
    }
}

// The shown tiles become the whole section's tiles that hold the search words, moved out of the
// tiles kept aside (see TileSource::allTiles).
void searchSectionTiles(TileSource& source, LibraryState& state) QN_REQUIRES(uiThread) {
    std::vector<LibraryTile>& shown = state.tiles;
    if (source.allShown) {
        source.allTiles = std::move(shown);
        shown = {};
        shown.reserve(source.allTiles.size());
        source.shownFrom.reserve(source.allTiles.size());
        source.allShown = false;
        source.allKept = true;
    } else {
        for (size_t k = 0; k < shown.size(); ++k) source.allTiles[source.shownFrom[k]] = std::move(shown[k]);
    }
    shown.clear();
    source.shownFrom.clear();
    if (source.words.empty()) {
        shown.swap(source.allTiles);
        source.allShown = true;
        source.allKept = false;
        return;
    }
    noteSectionTexts(source);
    for (size_t j = 0; j < source.allTiles.size(); ++j) {
        if (!source.holdsWords(*source.sectionTexts[source.allPlaces[j]])) continue;
        shown.push_back(std::move(source.allTiles[j]));
        source.shownFrom.push_back(static_cast<uint32_t>(j));
    }
}

// Recent: the newest of the played games up to the limit, then the filters.
void buildRecentTiles(Store& store, TileSource& source, LibraryState& state) QN_REQUIRES(uiThread, store.mutex) {
    state.tiles.clear();
    for (size_t i = 0; i < source.recentGames.size() && i < source.recentLimit; ++i) {
        const Game* game = store.findGame(source.recentGames[i]);
        if (game && source.passesFilters(*game)) state.tiles.push_back(source.tileOf(*game));
    }
}

// Puts a game into a list of the ids of other games, kept in an order.
template <class Before>
void insertInOrder(Store& store, std::vector<std::string>& ids, const Game& game, Before before)
    QN_REQUIRES(store.mutex) {
    const auto at =
        std::partition_point(ids.begin(), ids.end(), [&](const std::string& other) QN_REQUIRES(store.mutex) {
            const Game* g = store.findGame(other);
            return g && before(*g, game);
        });
    ids.insert(at, game.id);
}

constexpr size_t kNoTile = static_cast<size_t>(-1);

// Tells the grid which tile went out and where one came in (library_caches.h).
void noteEdit(LibraryState& state, size_t removed, size_t inserted) {
    TileEdits& edits = state.caches.tileEdits;
    if (!edits.complete) return;
    if (edits.steps.size() >= 256) {
        edits.steps.clear();
        edits.complete = false;
        return;
    }
    edits.steps.push_back({removed, inserted});
}

size_t indexOf(const std::vector<LibraryTile>& tiles, std::vector<LibraryTile>::const_iterator it) {
    return static_cast<size_t>(it - tiles.begin());
}

// The tile of a game in a title-ordered section, looked for where the game's key as last sorted
// put it (a list of 100,000 tiles is too long to walk for one game); the end when it has none.
std::vector<LibraryTile>::iterator findTile(Store& store, LibraryState& state, const std::string& id, const Game* game)
    QN_REQUIRES(store.mutex) {
    std::vector<LibraryTile>& tiles = state.tiles;
    TitleOrder& order = state.caches.titleOrder;
    if (const titles::TitleSortKey* key = order.lastKeyOf(id)) {
        const titles::TitleSortKey lastKey = *key;  // the lookups below may add entries
        auto keyBefore = [&](const LibraryTile& t) QN_REQUIRES(store.mutex) {
            if (t.id == id) return false;  // its own tile, at the place of its last key
            const Game* other = store.findGame(t.id);
            if (!other) return false;
            const titles::TitleSortKey& otherKey = order.keyOf(*other);
            if (titles::compareTitles(otherKey, lastKey)) return true;
            if (titles::compareTitles(lastKey, otherKey)) return false;
            return game && other < game;
        };
        for (auto it = std::partition_point(tiles.begin(), tiles.end(), keyBefore); it != tiles.end(); ++it) {
            if (it->id == id) return it;
            const Game* other = store.findGame(it->id);
            if (!other || titles::compareTitles(lastKey, order.keyOf(*other))) break;  // past its equals
        }
    }
    return std::find_if(tiles.begin(), tiles.end(), [&](const LibraryTile& t) { return t.id == id; });
}

// Moves the tile at `from` to `to`, shifting the ones between by one.
void moveTile(std::vector<LibraryTile>& tiles, size_t from, size_t to) {
    if (from == to) return;
    LibraryTile moving = std::move(tiles[from]);
    const auto begin = tiles.begin();
    if (to < from) {
        std::move_backward(begin + static_cast<std::ptrdiff_t>(to), begin + static_cast<std::ptrdiff_t>(from),
                           begin + static_cast<std::ptrdiff_t>(from) + 1);
    } else {
        std::move(begin + static_cast<std::ptrdiff_t>(from) + 1, begin + static_cast<std::ptrdiff_t>(to) + 1,
                  begin + static_cast<std::ptrdiff_t>(from));
    }
    tiles[to] = std::move(moving);
}

// Moves, replaces, adds or removes the one tile of a changed game in a title-ordered section.
void placeTile(Store& store, LibraryState& state, const std::string& id, const Game* game, TileSource& source)
    QN_REQUIRES(uiThread, store.mutex) {
    std::vector<LibraryTile>& tiles = state.tiles;
    const auto old = findTile(store, state, id, game);
    const bool shown = game && source.visible(*game) && source.inSection(*game) && source.passesFilters(*game);
    if (!shown) {
        if (old != tiles.end()) {
            noteEdit(state, indexOf(tiles, old), kNoTile);
            tiles.erase(old);
        }
        return;
    }
    TitleBefore before{state.caches.titleOrder};
    auto goesBefore = [&](const LibraryTile& t) QN_REQUIRES(store.mutex) {
        const Game* other = store.findGame(t.id);
        return other && before(*other, *game);
    };
    LibraryTile tile = source.tileOf(*game);
    if (old == tiles.end()) {
        const auto at = std::partition_point(tiles.begin(), tiles.end(), goesBefore);
        noteEdit(state, kNoTile, indexOf(tiles, at));
        tiles.insert(at, std::move(tile));
        return;
    }
    // Usually the game keeps its place (a new cover, a play): then only its tile is replaced.
    const size_t from = indexOf(tiles, old);
    const auto next = old + 1;
    size_t to = from;
    if (old != tiles.begin() && !goesBefore(*(old - 1))) {
        to = indexOf(tiles, std::partition_point(tiles.begin(), old, goesBefore));
    } else if (next != tiles.end() && goesBefore(*next)) {
        to = indexOf(tiles, std::partition_point(next, tiles.end(), goesBefore)) - 1;
    }
    noteEdit(state, from, to);
    *old = std::move(tile);
    moveTile(tiles, from, to);
}

// Whether the game's change can show or hide other games: a game of a shared emulator that came,
// went, moved or changed hands, or one that left a shared emulator.
bool changesOthers(TileSource& source, const Game* game, const std::string& id) {
    const auto known = source.sharedGames.find(id);
    if (!game) return known != source.sharedGames.end();
    if (source.isShared(*game)) return known == source.sharedGames.end() || known->second.place != placeHash(*game);
    return known != source.sharedGames.end();
}

// Brings the tiles up to the store after the given games changed. False when that needs a full
// build instead.
bool updateLibraryRows(Store& store, const std::vector<std::string>& changed) QN_REQUIRES(uiThread, store.mutex) {
    LibraryState& state = libraryState();
    const std::shared_ptr<TileSource>& sourcePtr = state.caches.tileSource;
    if (!sourcePtr || state.section == Section::Discover) return false;
    TileSource& source = *sourcePtr;
    std::vector<std::string> ids;  // each once, in the order they first changed
    for (const std::string& id : changed) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    // Many changes at once (an import, a scrape of many covers) are done faster in one build.
    if (ids.size() > 64) return false;
    for (const std::string& id : ids) {
        if (changesOthers(source, store.findGame(id), id)) return false;
    }

    TitleBefore title{state.caches.titleOrder};
    if (source.section == Section::Recent) {
        // Out first, so the list keeps only unchanged games while each changed one finds its place.
        std::erase_if(source.recentGames,
                      [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); });
        for (const std::string& id : ids) {
            const Game* game = store.findGame(id);
            if (game && game->lastPlayed && source.visible(*game)) insertInOrder(store, source.recentGames, *game, RecentBefore{title});
        }
        buildRecentTiles(store, source, state);
        state.caches.tileEdits.complete = false;
        return true;
    }
    if (source.section == Section::Collection && source.pickedCollection) {
        bool touched = false;
        for (const std::string& id : ids) {
            const std::string lower = toLower(id);
            const auto picked = source.gamesOfPickedId.find(lower);
            if (picked == source.gamesOfPickedId.end()) continue;
            touched = true;
            std::vector<std::string>& games = picked->second;
            const bool known = std::find(games.begin(), games.end(), id) != games.end();
            if (store.findGame(id) && !known) games.push_back(id);
        }
        if (touched) {
            buildPickedTiles(store, source, state);
            state.caches.tileEdits.complete = false;
        }
        return true;
    }
    // One rule for the rest: each changed game at its place in library order. Of several, all are
    // taken out first, so that each finds its place among unchanged games.
    if (ids.size() > 1) {
        for (const std::string& id : ids) {
            const auto old = std::find_if(state.tiles.begin(), state.tiles.end(), [&](const LibraryTile& t) { return t.id == id; });
            if (old == state.tiles.end()) continue;
            noteEdit(state, indexOf(state.tiles, old), kNoTile);
            state.tiles.erase(old);
        }
    }
    for (const std::string& id : ids) placeTile(store, state, id, store.findGame(id), source);
    return true;
}

}  // namespace

void rebuildLibraryRows(Store& store) QN_REQUIRES(uiThread, store.mutex) {
    QN_ASSERT(store.mutex.heldByThisThread(), "caller holds the store lock");
    LibraryState& state = libraryState();
    state.caches.tileSource.reset();
    // The grid looks at every tile again.
    ++state.caches.tilesGeneration;
    state.caches.tileEdits.steps.clear();
    state.caches.tileEdits.complete = true;
    if (state.section == Section::Discover) {
        buildDiscoverTiles(store, state);
        return;
    }
    const std::vector<links::Group> groups = links::groups(store);
    const FolderCopies copies = findFolderCopies(store);
    std::shared_ptr<TileSource> source = makeSource(store, state, groups, copies);

    std::vector<const Game*> games = visibleLibraryGames(store, copies);
    noteSharedGames(store, *source, games);
    state.caches.titleOrder.sort(games, store.changeCounter);

    // Texts of games that left the library are dropped now and then.
    auto& searchTexts = state.caches.searchTexts;
    if (searchTexts.size() > 2 * store.games.size() + 1024) searchTexts.clear();

    if (state.section == Section::Recent) {
        std::erase_if(games, [](const Game* g) { return !g->lastPlayed; });
        std::stable_sort(games.begin(), games.end(),
                         [](const Game* a, const Game* b) { return *a->lastPlayed > *b->lastPlayed; });
        source->recentGames.reserve(games.size());
        for (const Game* g : games) source->recentGames.push_back(g->id);
        buildRecentTiles(store, *source, state);
    } else if (source->pickedCollection) {
        // Every picked id has its list, so a game that comes later under it is noticed.
        auto& gamesOf = source->gamesOfPickedId;
        for (const std::string& id : source->pickedIds) gamesOf[id];
        for (const Game& game : store.games) {
            if (const auto list = gamesOf.find(toLower(game.id)); list != gamesOf.end()) list->second.push_back(game.id);
        }
        buildPickedTiles(store, *source, state);
    } else {
        std::erase_if(games, [&](const Game* g) { return !source->inSection(*g); });
        source->sectionGames = std::move(games);
        source->hasSectionGames = true;
        buildSectionTiles(*source, state);
    }
    source->gamesCounter = store.changeCounter;
    state.sectionTitle = sectionTitle(store);
    state.caches.tileSource = std::move(source);
}

namespace {

// A frame that changes nothing looks up a few more of the section's searchable texts, so that the
// first key typed into Search finds them ready (library_view_bench: 20,000 games take 10 ms).
void prepareSearch(Store& store, LibraryState& state) QN_REQUIRES(uiThread, store.mutex) {
    const std::shared_ptr<TileSource>& source = state.caches.tileSource;
    if (!source || !source->hasSectionGames || source->gamesCounter != store.changeCounter) return;
    noteSectionTexts(*source, 2000);
}

// The tiles again for a change of the search alone; false when the section's games as last
// gathered no longer stand (then the caller builds everything anew).
bool refilterLibraryRows(Store& store) QN_REQUIRES(uiThread, store.mutex) {
    LibraryState& state = libraryState();
    const std::shared_ptr<TileSource>& sourcePtr = state.caches.tileSource;
    if (!sourcePtr || state.section == Section::Discover) return false;
    TileSource& source = *sourcePtr;
    if (source.view != viewSignature(state) || source.gamesCounter != store.changeCounter) return false;
    source.words = searchWords(state.searchText);
    ++state.caches.tilesGeneration;
    state.caches.tileEdits.steps.clear();
    state.caches.tileEdits.complete = true;
    if (state.section == Section::Recent) {
        buildRecentTiles(store, source, state);
    } else if (source.pickedCollection) {
        buildPickedTiles(store, source, state);
    } else {
        if (!source.hasSectionGames) return false;
        if (source.allShown || source.allKept) {
            searchSectionTiles(source, state);
        } else {
            buildSectionTiles(source, state);
        }
    }
    return true;
}

}  // namespace

bool refreshLibraryTiles(Store& store, double now) QN_REQUIRES(uiThread, store.mutex) {
    LibraryState& state = libraryState();
    std::string signature = tilesSignature(state);
    const bool builtLately = now - state.tilesBuiltAt <= kTilesCheckSeconds;
    const bool sameView = signature == state.tilesSignature && builtLately;
    if (sameView && store.changeCounter == state.tilesChangeCounter) {
        prepareSearch(store, state);
        return false;
    }
    if (sameView) {
        // Changes to a few games move, change, add or drop their tiles only; the time of the last
        // full build stays, so changes outside the store are still looked for.
        const auto changed = store.gamesChangedSince(state.tilesChangeCounter);
        if (changed && updateLibraryRows(store, *changed)) {
            state.tilesChangeCounter = store.changeCounter;
            return true;
        }
    } else if (builtLately && refilterLibraryRows(store)) {
        // Only the search changed (a key typed): the section's games as gathered are searched again.
        state.tilesChangeCounter = store.changeCounter;
        state.tilesSignature = std::move(signature);
        return true;
    }
    rebuildLibraryRows(store);
    state.tilesChangeCounter = store.changeCounter;
    state.tilesSignature = std::move(signature);
    state.tilesBuiltAt = now;
    return true;
}

float coverAspectOf(Store& store, const Game& game) QN_REQUIRES(store.mutex) {
    std::string key = "2:3";
    if (!game.emulatorIDString.empty()) {
        const auto group = links::groupOf(store, game.emulatorIDString);
        if (group && group->defaultEmulator) {
            key = group->defaultEmulator->coverAspectRatioRaw;
        } else if (const Emulator* emulator = store.findEmulator(game.emulatorIDString)) {
            key = emulator->coverAspectRatioRaw;
        }
    }
    return presetAspect(key);
}

std::string sectionTitle(Store& store) QN_REQUIRES(uiThread, store.mutex) {
    const LibraryState& state = libraryState();
    switch (state.section) {
    case Section::Recent: return "Recent";
    case Section::All: return "All";
    case Section::PcGames: return "PC Games";
    case Section::Emulator: {
        const Emulator* emulator = store.findEmulator(state.sectionKey);
        return emulator ? emulator->name : std::string();
    }
    case Section::Group:
        for (const links::Group& group : links::groups(store)) {
            if (group.id == state.sectionKey) return group.name;
        }
        return {};
    case Section::Collection: {
        const auto collection = collections::find(state.sectionKey);
        return collection ? collection->name : std::string();
    }
    case Section::Discover: return "Discover";
    default: return {};
    }
}

}  // namespace qn
