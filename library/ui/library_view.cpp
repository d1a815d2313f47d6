#include "library/ui/library_view.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "extras/recommendation_actions.h"
#include "extras/suggestions.h"
#include "foundation/contracts.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/model_tables.h"
#include "library/model/store.h"
#include "library/scan/link_groups.h"
#include "library/ui/collections.h"
#include "library/ui/folder_copies.h"
#include "library/ui/library_state.h"
#include "library/ui/lower_key.h"
#include "library/ui/profiles.h"
#include "library/ui/title_order.h"
#include "library/ui/visible_games.h"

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
const std::string& foldedSearchText(const Game& game, const std::string& emulatorName) {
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

std::unordered_map<std::string, EmulatorFacts> emulatorFacts(Store& store, const std::vector<links::Group>& groups) {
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

void buildDiscoverTiles(Store& store, LibraryState& state) {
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

std::string tilesSignature(const LibraryState& state) {
    return std::to_string(static_cast<int>(state.section)) + "|" + state.sectionKey + "|" + state.searchText + "|" +
           (state.severalFoldersOnly ? "1" : "0") + "|" + std::to_string(profiles::recentLimit());
}

}  // namespace

void rebuildLibraryRows(Store& store) {
    QN_ASSERT(store.mutex.heldByThisThread(), "caller holds the store lock");
    LibraryState& state = libraryState();
    if (state.section == Section::Discover) {
        buildDiscoverTiles(store, state);
        return;
    }
    const std::vector<links::Group> groups = links::groups();
    const std::unordered_map<std::string, EmulatorFacts> facts = emulatorFacts(store, groups);
    LowerIds lowerOf;

    const FolderCopies copies = findFolderCopies(store);
    std::vector<const Game*> games = visibleLibraryGames(store, copies);
    libraryState().caches.titleOrder.sort(games, store.changeCounter);

    if (state.section == Section::Recent) {
        std::erase_if(games, [](const Game* g) { return !g->lastPlayed; });
        std::stable_sort(games.begin(), games.end(),
                         [](const Game* a, const Game* b) { return *a->lastPlayed > *b->lastPlayed; });
        const size_t limit = static_cast<size_t>(profiles::recentLimit());
        if (games.size() > limit) games.resize(limit);
    } else if (state.section == Section::Collection) {
        const std::optional<collections::Collection> collection = collections::find(state.sectionKey);
        if (!collection) {
            games.clear();
        } else if (collection->sources.empty()) {
            // Picked games in the order they were picked; ids of games that are gone are skipped.
            std::unordered_map<std::string, const Game*> byId;
            for (const Game* g : games) byId[toLower(g->id)] = g;
            games.clear();
            for (const std::string& id : collection->gameIds) {
                if (const auto it = byId.find(toLower(id)); it != byId.end()) games.push_back(it->second);
            }
        } else {
            const collections::Matcher matcher(*collection, groups);
            std::erase_if(games, [&](const Game* g) { return !matcher.matches(*g, lowerOf(g->emulatorIDString)); });
        }
    }

    std::set<std::string> groupMembers;
    if (state.section == Section::Group) {
        for (const links::Group& group : groups) {
            if (group.id != state.sectionKey) continue;
            for (const Emulator* member : group.members) groupMembers.insert(toLower(member->id));
        }
    }
    const std::string sectionEmulator = toLower(state.sectionKey);

    std::vector<std::string> words = splitWhitespace(state.searchText);
    for (std::string& word : words) word = foldForSearch(word);
    // Texts of games that left the library are dropped now and then.
    auto& searchTexts = libraryState().caches.searchTexts;
    if (searchTexts.size() > 2 * store.games.size() + 1024) searchTexts.clear();

    state.tiles.clear();
    state.tiles.reserve(games.size());
    for (const Game* g : games) {
        const std::string& lowerEmulator = lowerOf(g->emulatorIDString);
        if (state.section == Section::Emulator && lowerEmulator != sectionEmulator) continue;
        if (state.section == Section::Group && !groupMembers.count(lowerEmulator)) continue;
        if (state.section == Section::PcGames && !g->emulatorIDString.empty()) continue;
        if (state.severalFoldersOnly && !copies.count(g->id)) continue;
        const auto f = g->emulatorIDString.empty() ? facts.end() : facts.find(lowerEmulator);
        if (!words.empty()) {
            static const std::string pc = "PC";
            static const std::string none;
            const std::string& emulatorName =
                g->emulatorIDString.empty() ? pc : (f != facts.end() ? f->second.name : none);
            const std::string& text = foldedSearchText(*g, emulatorName);
            const bool all = std::all_of(words.begin(), words.end(),
                                         [&](const std::string& w) { return text.find(w) != std::string::npos; });
            if (!all) continue;
        }
        LibraryTile tile;
        tile.id = g->id;
        tile.title = g->displayTitle();
        tile.coverUrl = g->coverImageURLString;
        tile.coverAspect = f != facts.end() ? f->second.coverAspect : presetAspect("2:3");
        tile.emulatorKey = f != facts.end() ? f->second.tileKey : lowerEmulator;
        tile.notOnThisPc = notOnThisPc(*g);
        tile.notInstalled = storefrontFromKey(g->librarySourceID) && g->storefrontInstalled == false;
        tile.romPath = g->romPath;
        tile.storeName = storeName(*g);
        state.tiles.push_back(std::move(tile));
    }
    state.sectionTitle = sectionTitle(store);
}

bool refreshLibraryTiles(Store& store, double now) {
    LibraryState& state = libraryState();
    std::string signature = tilesSignature(state);
    if (store.changeCounter == state.tilesChangeCounter && signature == state.tilesSignature &&
        now - state.tilesBuiltAt <= 2.0) {
        return false;
    }
    rebuildLibraryRows(store);
    state.tilesChangeCounter = store.changeCounter;
    state.tilesSignature = std::move(signature);
    state.tilesBuiltAt = now;
    return true;
}

float coverAspectOf(Store& store, const Game& game) {
    std::string key = "2:3";
    if (!game.emulatorIDString.empty()) {
        const auto group = links::groupOf(game.emulatorIDString);
        if (group && group->defaultEmulator) {
            key = group->defaultEmulator->coverAspectRatioRaw;
        } else if (const Emulator* emulator = store.findEmulator(game.emulatorIDString)) {
            key = emulator->coverAspectRatioRaw;
        }
    }
    return presetAspect(key);
}

std::string sectionTitle(Store& store) {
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
        for (const links::Group& group : links::groups()) {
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
