#include "library/scan/disc_sets.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

#include "foundation/ids.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/store.h"
#include "library/scan/title_discs.h"

namespace qn::discsets {
namespace {

void copySharedFields(const Game& from, Game& to) {
    to.coverImageURLString = from.coverImageURLString;
    to.coverImageOptions = from.coverImageOptions;
    to.screenScraperGameId = from.screenScraperGameId;
    to.screenScraperSystemId = from.screenScraperSystemId;
    to.remoteCoverSource = from.remoteCoverSource;
    to.theGamesDBCheckedAt = from.theGamesDBCheckedAt;
    to.igdbCheckedAt = from.igdbCheckedAt;
}

std::string setIdOf(const Game& game) { return trim(game.discGroupIDString); }

// The one set id the games share when exactly one non-blank id occurs among them, else blank.
std::set<std::string> distinctSetIds(const std::vector<Game*>& games) {
    std::set<std::string> ids;
    for (const Game* game : games) {
        if (std::string id = setIdOf(*game); !id.empty()) ids.insert(std::move(id));
    }
    return ids;
}

// Whether a bucket of would-be discs is left as it is: its games belong to two or more sets,
// or all already belong to the same one.
bool linkedOrAmbiguous(const std::vector<Game*>& games) {
    const std::set<std::string> ids = distinctSetIds(games);
    if (ids.size() >= 2) return true;
    if (ids.size() == 1) {
        return std::all_of(games.begin(), games.end(),
                           [&](const Game* game) { return setIdOf(*game) == *ids.begin(); });
    }
    return false;
}

bool startsWithNoCase(std::string_view text, size_t at, std::string_view lowerWord) {
    if (text.size() - at < lowerWord.size()) return false;
    for (size_t i = 0; i < lowerWord.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerWord[i]) return false;
    }
    return true;
}

// Whether the text may carry a disc number: "disc", "disk", "cd" or "dvd" in any case, then
// blanks, then a digit. It never says no where the disc-number pattern finds one, and it spares
// the pattern engine the names that carry no disc word at all.
bool mayNameDisc(std::string_view text) {
    // Whether a disc word begins at i and a number follows it.
    auto discWordAt = [&](size_t i) {
        const char c = static_cast<char>(text[i] | 0x20);  // 'C' -> 'c', 'D' -> 'd'
        // The letter after tells the words apart, so most names need no word compared.
        const char after = i + 1 < text.size() ? static_cast<char>(text[i + 1] | 0x20) : '\0';
        if (c == 'c' ? after != 'd' : after != 'i' && after != 'v') return false;
        size_t length = 0;
        if (startsWithNoCase(text, i, "disc") || startsWithNoCase(text, i, "disk")) {
            length = 4;
        } else if (startsWithNoCase(text, i, "dvd")) {
            length = 3;
        } else if (startsWithNoCase(text, i, "cd")) {
            length = 2;
        }
        if (length == 0) return false;
        size_t next = i + length;
        while (next < text.size() && ((text[next] >= '\t' && text[next] <= '\r') || text[next] == ' ' ||
                                      static_cast<unsigned char>(text[next]) >= 0x80)) {
            ++next;
        }
        return next < text.size() && text[next] >= '0' && text[next] <= '9';
    };
    // Only whether some place holds one counts, not which: each letter a disc word begins with
    // is searched for on its own, by the library's fast byte search.
    for (const char first : {'c', 'C', 'd', 'D'}) {
        for (const char* at = text.data(); at != text.data() + text.size();) {
            const void* found = std::memchr(at, first, static_cast<size_t>(text.data() + text.size() - at));
            if (!found) break;
            const size_t i = static_cast<size_t>(static_cast<const char*>(found) - text.data());
            if (discWordAt(i)) return true;
            at = text.data() + i + 1;
        }
    }
    return false;
}

std::optional<int32_t> discNumberIn(std::string_view text) {
    return mayNameDisc(text) ? titles::discNumber(std::string(text)) : std::nullopt;
}

// A game that names a disc, with that disc's number.
struct Disc {
    Game* game;
    int32_t number;
};

// Whether the discs are discs of one title: no disc twice ("Game (USA) (Disc 1)" and
// "Game (Japan) (Disc 1)" are two releases, not two discs).
bool distinctDiscs(const std::vector<Disc>& discs) {
    std::set<int32_t> seen;
    for (const Disc& disc : discs) {
        if (!seen.insert(disc.number).second) return false;
    }
    return true;
}

bool fileNameBefore(const Game* a, const Game* b) {
    const std::string nameA = fileName(a->romPath);
    const std::string nameB = fileName(b->romPath);
    const std::optional<int32_t> discA = titles::discNumber(nameA);
    const std::optional<int32_t> discB = titles::discNumber(nameB);
    if (discA.has_value() != discB.has_value()) return discA.has_value();
    if (discA && *discA != *discB) return *discA < *discB;
    return naturalCompare(nameA, nameB) < 0;
}

}  // namespace

std::vector<Game*> members(Store& store, const std::string& setId) QN_REQUIRES(store.mutex) {
    const std::string wanted = trim(setId);
    std::vector<Game*> result;
    if (wanted.empty()) return result;
    for (Game& game : store.games) {
        if (setIdOf(game) == wanted) result.push_back(&game);
    }
    return result;
}

void sortSet(std::vector<Game*>& games) {
    std::vector<std::pair<int32_t, Game*>> keyed;
    keyed.reserve(games.size());
    for (Game* game : games) keyed.emplace_back(titles::discPosition(*game), game);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < games.size(); ++i) games[i] = keyed[i].second;
}

std::vector<Game*> setOf(Store& store, const Game& game) QN_REQUIRES(store.mutex) {
    std::vector<Game*> games = members(store, game.discGroupIDString);
    sortSet(games);
    return games;
}

void renumber(Store& store, const std::vector<Game*>& games) QN_REQUIRES(store.mutex) {
    if (games.empty()) return;
    int32_t smallest = games.front()->sortOrder;
    for (const Game* game : games) smallest = std::min(smallest, game->sortOrder);
    for (size_t i = 0; i < games.size(); ++i) {
        games[i]->discGroupOrder = static_cast<int32_t>(i);
        games[i]->sortOrder = smallest + static_cast<int32_t>(i);
        store.upsertGame(*games[i]);
    }
}

void linkGames(Store& store, const std::vector<std::string>& gameIds) QN_REQUIRES(store.mutex) {
    std::vector<Game*> games;
    for (const std::string& id : gameIds) {
        Game* game = store.findGame(id);
        if (game && std::find(games.begin(), games.end(), game) == games.end()) games.push_back(game);
    }
    if (games.size() < 2) return;

    const std::set<std::string> ids = distinctSetIds(games);
    const std::string setId = ids.size() == 1 ? *ids.begin() : newGuid();
    const Game* source = nullptr;
    for (const Game* game : games) {
        if (!game->coverImageURLString.empty()) {
            source = game;
            break;
        }
    }
    for (const Game* game : games) {
        if (source) break;
        if (game->screenScraperGameId) source = game;
    }
    const Game shared = source ? *source : *games.front();
    for (Game* game : games) {
        game->discGroupIDString = setId;
        copySharedFields(shared, *game);
    }
    sortSet(games);
    renumber(store, games);
}

// The folders of the path do not count: a drive mounted at "/mnt/cd1" holds no disc 1.
std::optional<int32_t> discNumber(const Game& game) {
    std::string_view name = game.romPath;
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const bool nameMayNameDisc = mayNameDisc(name);
    if (nameMayNameDisc) {
        if (auto number = titles::discNumber(std::string(name))) return number;
    }
    // A title that begins the file name (its stem, usually) holds no disc word the name lacks.
    const bool titleBeginsName = std::string_view(name).substr(0, game.title.size()) == game.title;
    if (nameMayNameDisc || !titleBeginsName) {
        if (auto number = discNumberIn(game.title)) return number;
    }
    return discNumberIn(game.libraryDisplayName);
}

void noteDisc(EmulatorDiscs& discs, const Game& game, std::optional<int32_t> number) {
    if (!number) return;
    discs.discs.push_back({game.id, *number});
    if (isBlankText(game.discGroupIDString)) discs.loose = true;
}

int32_t autoLinkSets(Store& store) QN_REQUIRES(store.mutex) {
    std::map<std::string, EmulatorDiscs> byEmulator;  // lower-cased emulator id
    for (const Emulator& emulator : store.emulators) {
        if (emulator.autoLinkMultiDiscGames) byEmulator[toLower(emulator.id)];
    }
    if (byEmulator.empty()) return 0;
    std::string lastOwner;
    EmulatorDiscs* owned = nullptr;
    for (const Game& game : store.games) {
        if (game.emulatorIDString.empty()) continue;
        if (!owned || game.emulatorIDString != lastOwner) {
            lastOwner = game.emulatorIDString;
            const auto found = byEmulator.find(toLower(lastOwner));
            owned = found == byEmulator.end() ? nullptr : &found->second;
            if (!owned) lastOwner.clear();
        }
        if (owned) noteDisc(*owned, game, discNumber(game));
    }
    return linkDiscs(store, byEmulator);
}

int32_t linkDiscs(Store& store, const std::map<std::string, EmulatorDiscs>& byEmulator) QN_REQUIRES(store.mutex) {
    int32_t linked = 0;
    for (const auto& [emulatorKey, found] : byEmulator) {
        // Without a disc in no set every bucket is linked already or belongs to several sets,
        // and the keys need not be worked out.
        if (!found.loose) continue;
        // Only games that name a disc are discs: "Tetris (USA)" and "Tetris (Japan)" share a
        // key but are two releases of one game.
        std::map<std::string, std::vector<Disc>> buckets;
        for (const EmulatorDiscs::Disc& disc : found.discs) {
            Game* game = store.findGame(disc.gameId);
            if (!game) continue;
            std::string key = titles::multiDiscKey(*game);
            if (!key.empty()) buckets[std::move(key)].push_back({game, disc.number});
        }
        for (const auto& [key, discs] : buckets) {
            if (discs.size() < 2) continue;
            std::vector<Game*> bucket;
            for (const Disc& disc : discs) bucket.push_back(disc.game);
            if (linkedOrAmbiguous(bucket) || !distinctDiscs(discs)) continue;
            std::vector<std::string> ids;
            for (const Game* game : bucket) ids.push_back(game->id);
            linkGames(store, ids);
            ++linked;
        }
    }
    return linked;
}

std::vector<std::vector<std::string>> suggestSets(const std::vector<Game*>& games) {
    std::map<std::string, std::vector<Game*>> buckets;
    for (Game* game : games) {
        const std::string key = titles::multiDiscKey(*game);
        if (key.empty()) continue;
        const std::string owner = game->emulatorIDString.empty() ? "pc" : toLower(game->emulatorIDString);
        buckets[owner + "|" + key].push_back(game);
    }
    std::vector<std::vector<std::string>> suggestions;
    for (const auto& [key, bucket] : buckets) {
        if (bucket.size() < 2 || linkedOrAmbiguous(bucket)) continue;
        std::vector<std::string> ids;
        for (const Game* game : bucket) ids.push_back(game->id);
        suggestions.push_back(std::move(ids));
    }
    return suggestions;
}

std::vector<Game*> discSiblings(const Game& game, const std::vector<Game*>& games) {
    const std::string key = titles::multiDiscKey(game);
    std::vector<Game*> siblings;
    if (key.empty()) return siblings;
    for (Game* other : games) {
        if (other->id != game.id && titles::multiDiscKey(*other) == key) siblings.push_back(other);
    }
    return siblings;
}

void shareCoverWithSet(Store& store, const std::string& gameId) QN_REQUIRES(store.mutex) {
    const Game* game = store.findGame(gameId);
    if (!game || setIdOf(*game).empty()) return;
    const Game source = *game;
    for (Game* member : members(store, source.discGroupIDString)) {
        if (member->id == source.id) continue;
        copySharedFields(source, *member);
        store.upsertGame(*member);
    }
}

void unlinkGame(Store& store, const std::string& gameId) QN_REQUIRES(store.mutex) {
    Game* game = store.findGame(gameId);
    if (!game) return;
    const std::string setId = setIdOf(*game);
    if (setId.empty()) return;
    game->discGroupIDString.clear();
    game->discGroupOrder.reset();
    store.upsertGame(*game);
    std::vector<Game*> rest = members(store, setId);
    if (rest.size() == 1) {
        rest.front()->discGroupIDString.clear();
        rest.front()->discGroupOrder.reset();
        store.upsertGame(*rest.front());
    } else if (rest.size() >= 2) {
        sortSet(rest);
        renumber(store, rest);
    }
}

void moveDisc(Store& store, const std::string& setId, int32_t index, int32_t delta) QN_REQUIRES(store.mutex) {
    std::vector<Game*> games = members(store, setId);
    sortSet(games);
    const int64_t target = static_cast<int64_t>(index) + delta;
    const int64_t count = static_cast<int64_t>(games.size());
    if (index < 0 || target < 0 || std::max<int64_t>(index, target) >= count) return;
    std::swap(games[static_cast<size_t>(index)], games[static_cast<size_t>(target)]);
    renumber(store, games);
}

void resetOrderFromFilenames(Store& store, const std::string& setId) QN_REQUIRES(store.mutex) {
    std::vector<Game*> games = members(store, setId);
    std::stable_sort(games.begin(), games.end(), fileNameBefore);
    renumber(store, games);
}

}  // namespace qn::discsets
