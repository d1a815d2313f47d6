#include "library/scan/scan_game.h"

#include "emulators/catalog_match.h"
#include "foundation/time_split.h"
#include "foundation/ids.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "library/scan/lookahead.h"
#include "foundation/text.h"
#include "library/scan/scan_memory.h"
#include "library/scan/scan_text.h"

namespace qn::scanner {
namespace {

void useEmulator(const Emulator& emulator, ScanContext& context) {
    if (emulator.id == context.emulatorId && context.emulatorNumber != kNoProducer) return;
    context.emulatorId = emulator.id;
    context.emulatorKey = toLower(emulator.id);
    context.emulatorNumber = context.numberOfEmulator(context.emulatorKey);
    context.platformText = platformText(emulator);
}

// Whether Game::normalizeCoverOptions would leave the game's cover list as it is: no current
// cover, and options that are trimmed, not blank and not repeated. A new game's options are
// normalised picture paths, so the tidy-up only has work when a picture was indexed twice.
bool coverOptionsTidy(const Game& game) {
    if (!game.coverImageURLString.empty()) return false;
    const std::vector<std::string>& options = game.coverImageOptions;
    if (options.size() > 16) return false;
    for (size_t i = 0; i < options.size(); ++i) {
        const std::string& option = options[i];
        if (option.empty() || static_cast<unsigned char>(option.front()) <= 0x20 ||
            static_cast<unsigned char>(option.back()) <= 0x20) {
            return false;
        }
        for (size_t j = 0; j < i; ++j) {
            if (options[j] == option) return false;
        }
    }
    return true;
}

void updateKnownGame(Store& store, std::string_view title, PathIndex::Id path, const Emulator& emulator,
                     ScanContext& context) QN_REQUIRES(store.mutex) {
    const Game* stored = indexedGameOf(store, context, path);
    if (!stored) return;
    const std::string_view gamePath = context.paths.key(path);
    const std::string& owner = stored->emulatorIDString;
    const bool unowned = owner.empty();
    const bool ownEmulator = !unowned && (owner == emulator.id || toLower(owner) == context.emulatorKey);
    const std::string* emulatorId = &owner;
    const std::string* hint = &stored->platformHint;
    if (unowned || (ownEmulator && hint->empty()) || (!ownEmulator && !sameLinkGroup(context, owner, emulator.id))) {
        emulatorId = &emulator.id;  // claimed, or taken over from an unlinked emulator
        hint = &context.platformText;
    } else if (!ownEmulator && hint->empty()) {
        hint = &context.platformText;  // a linked emulator's game stays with its owner
    }
    // The scan names a game after its file. It renames a known game only when the file's stem
    // changed, so a title the user or a scrape gave it survives every rescan.
    const bool sameStem = context.paths[path].romPathIsKey || pathStem(stored->romPath) == pathStem(gamePath);
    const bool retitle = (!sameStem || isBlankText(stored->title)) && stored->title != title && isValidUtf8(title);
    // Only a real change is written and counted: an unchanged rescan writes nothing.
    if (*emulatorId == owner && *hint == stored->platformHint && !retitle) return;
    Game game = *stored;
    const bool reassigned = *emulatorId != owner;
    game.emulatorIDString = *emulatorId;
    game.platformHint = *hint;
    if (retitle) game.title = std::string(title);
    store.upsertGame(std::move(game));
    if (reassigned) context.gamesOf[context.emulatorKey].push_back({path});
    ++context.updatedInFolder;
    ++context.updated;
}

}  // namespace

std::string platformText(const Emulator& emulator) {
    const std::optional<EmulatorPlatform> platform = emulatorPlatform(&emulator);
    return platform ? systems::platformDisplayName(*platform) : std::string();
}

bool sameLinkGroup(const ScanContext& context, const std::string& a, const std::string& b) {
    if (context.linkGroupOf.empty()) return false;
    const auto groupA = context.linkGroupOf.find(toLower(a));
    const auto groupB = context.linkGroupOf.find(toLower(b));
    return groupA != context.linkGroupOf.end() && groupB != context.linkGroupOf.end() &&
           groupA->second == groupB->second;
}

Game* indexedGameOf(Store& store, ScanContext& context, PathIndex::Id path) QN_REQUIRES(store.mutex) {
    const std::string_view id = context.paths.gameId(path);
    if (id.empty()) return nullptr;
    PathEntry& entry = context.paths[path];
    if (entry.storeHint < store.games.size() && store.games[entry.storeHint].id == id) {
        return &store.games[entry.storeHint];
    }
    Game* game = store.findGame(std::string(id));
    if (game) entry.storeHint = static_cast<uint32_t>(game - store.games.data());
    return game;
}

void prefetchIndexedGame(const Store& store, const ScanContext& context, PathIndex::Id path) QN_REQUIRES(store.mutex) {
    const uint32_t place = context.paths[path].storeHint;
    if (place >= store.games.size()) return;
    const Game& game = store.games[place];
    __builtin_prefetch(&game.id);
    __builtin_prefetch(&game.platformHint);
}

void prefetchIndexedGameTexts(const Store& store, const ScanContext& context, PathIndex::Id path)
    QN_REQUIRES(store.mutex) {
    const uint32_t place = context.paths[path].storeHint;
    if (place >= store.games.size()) return;
    const Game& game = store.games[place];
    prefetchTexts(game.id, game.title, game.platformHint);
}

void offerKnownGame(Store& store, std::string_view title, PathIndex::Id path, const Emulator& emulator,
                    ScanContext& context) QN_REQUIRES(store.mutex) {
    TimeSplit::Share share("matching");
    useEmulator(emulator, context);
    // A path of the library is text already; a title is checked before it is written.
    context.recordOffer(context.paths[path]);
    updateKnownGame(store, title, path, emulator, context);
}

void offerGame(Store& store, std::string title, std::string normalPath, const Emulator& emulator,
               const CoverIndex& covers, ScanContext& context) QN_REQUIRES(store.mutex) {
    TimeSplit::Share share("matching");
    const size_t hash = PathIndex::hashOf(normalPath);
    const PathIndex::Id known = context.paths.find(normalPath, hash);
    if (known != kNone && !context.paths.gameId(known).empty()) {
        offerKnownGame(store, title, known, emulator, context);
        return;
    }
    useEmulator(emulator, context);
    if (!isValidUtf8(normalPath) || !isValidUtf8(title)) {
        // The library keeps text; a name in another encoding cannot become a game.
        if (context.notUtf8Paths.insert(normalPath).second) {
            log("Scan: skipping a file whose name is not UTF-8 path=" + normalPath);
        }
        return;
    }
    const PathIndex::Id path = known != kNone ? known : context.paths.insert(normalPath, hash).first;
    context.recordOffer(context.paths[path]);
    if (context.blockedKeys.count(normalPath)) {
        ++context.skippedBlocked;
        return;
    }

    Game game;
    game.id = newGuid();
    game.title = std::move(title);  // the game takes the found texts over
    game.romPath = std::move(normalPath);
    game.emulatorIDString = emulator.id;
    game.platformHint = context.platformText;
    game.sortOrder = ++context.lastSortOrder;
    game.dateAdded = nowSeconds();
    ScanContext::NewGameCovers given;
    if (covers.images && !covers.images->empty()) {
        matchCoverImages(game.title, game.romPath, covers, context.coverLists);
        given = {answerTextsHash(game, context.emulatorKey),
                 static_cast<uint32_t>(context.newGamePictures.size()),
                 static_cast<uint32_t>(context.coverLists.images.size())};
        game.coverImageOptions.reserve(context.coverLists.images.size());
        for (const CoverImage* image : context.coverLists.images) {
            game.coverImageOptions.push_back(image->path);
            context.newGamePictures.push_back(static_cast<uint32_t>(image - covers.images->data()));
        }
        if (!game.coverImageOptions.empty() && !coverOptionsTidy(game)) game.normalizeCoverOptions();
    }
    context.paths.setGameId(path, game.id);
    const bool stored = store.upsertGame(std::move(game));
    context.paths[path].storeHint = static_cast<uint32_t>(store.games.size() - 1);
    context.paths[path].romPathIsKey = true;
    if (stored && !store.games.empty()) {
        // The closing checks then find the new game's entry and pictures by its place, as they
        // find the entries of the games the library held before.
        const size_t place = store.games.size() - 1;
        if (context.normalPathOfGame.size() <= place) context.normalPathOfGame.resize(place + 1, kNone);
        context.normalPathOfGame[place] = path;
        if (given.texts != 0) {
            if (context.coversOfNewGames.size() <= place) context.coversOfNewGames.resize(place + 1);
            context.coversOfNewGames[place] = given;
        }
    }
    context.gamesOf[context.emulatorKey].push_back({path});
    ++context.addedInFolder;
    ++context.added;
}

void addOrUpdateGame(Store& store, std::string title, const std::string& path, const Emulator& emulator,
                     const CoverIndex& covers, ScanContext& context) QN_REQUIRES(store.mutex) {
    offerGame(store, std::move(title), pathKey(path), emulator, covers, context);
}

}  // namespace qn::scanner
