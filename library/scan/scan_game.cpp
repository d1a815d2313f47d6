#include "library/scan/scan_game.h"

#include "emulators/catalog_match.h"
#include "foundation/ids.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/scan/folder_listing.h"
#include "library/scan/scan_text.h"

namespace qn::scanner {
namespace {

const std::string& platformTextOf(const Emulator& emulator, ScanContext& context) {
    const std::string key = idKey(emulator.id);
    auto found = context.platformTexts.find(key);
    if (found == context.platformTexts.end()) found = context.platformTexts.emplace(key, platformText(emulator)).first;
    return found->second;
}

// The scan names a game after its file; it renames a known game only when the file's stem
// changed, so a title the user or a scrape gave it survives every rescan.
void refreshTitle(Game& game, const std::string& title, const std::string& gamePath) {
    const bool stemChanged = fileStem(game.romPath) != fileStem(gamePath);
    if ((stemChanged || trim(game.title).empty()) && game.title != title) game.title = title;
}

}  // namespace

std::string platformText(const Emulator& emulator) {
    const std::optional<EmulatorPlatform> platform = emulatorPlatform(&emulator);
    return platform ? systems::platformDisplayName(*platform) : std::string();
}

bool sameLinkGroup(const ScanContext& context, const std::string& a, const std::string& b) {
    const auto groupA = context.linkGroupOf.find(idKey(a));
    const auto groupB = context.linkGroupOf.find(idKey(b));
    return groupA != context.linkGroupOf.end() && groupB != context.linkGroupOf.end() &&
           groupA->second == groupB->second;
}

void addOrUpdateGame(Store& store, const std::string& title, const std::string& path, const Emulator& emulator,
                     const CoverIndex& covers, ScanContext& context) {
    const std::string gamePath = normalizePath(path);
    if (!isValidUtf8(gamePath) || !isValidUtf8(title)) {
        // The library keeps text; a name in another encoding cannot become a game.
        log("Scan: skipping a file whose name is not UTF-8 path=" + gamePath);
        return;
    }
    const std::string key = quickPathKey(gamePath);
    const std::string emulatorKey = idKey(emulator.id);
    context.producedInFolder.insert(key);
    context.producers[key].insert(emulatorKey);
    const std::string& platform = platformTextOf(emulator, context);

    if (const auto indexed = context.pathIndex.find(key); indexed != context.pathIndex.end()) {
        const Game* stored = store.findGame(indexed->second);
        if (!stored) return;
        Game game = *stored;
        const bool unowned = game.emulatorIDString.empty();
        const bool ownEmulator = !unowned && idKey(game.emulatorIDString) == emulatorKey;
        if (unowned || (ownEmulator && game.platformHint.empty()) ||
            (!ownEmulator && !sameLinkGroup(context, game.emulatorIDString, emulator.id))) {
            game.emulatorIDString = emulator.id;  // claimed, or taken over from an unlinked emulator
            game.platformHint = platform;
        } else if (!ownEmulator && game.platformHint.empty()) {
            game.platformHint = platform;  // a linked emulator's game stays with its owner
        }
        refreshTitle(game, title, gamePath);
        // Only a real change is written and counted: an unchanged rescan writes nothing.
        if (game == *stored) return;
        store.upsertGame(game);
        ++context.updatedInFolder;
        ++context.updated;
        return;
    }

    if (context.blockedKeys.count(key)) {
        ++context.skippedBlocked;
        return;
    }

    Game game;
    game.id = newGuid();
    game.title = title;
    game.romPath = gamePath;
    game.emulatorIDString = emulator.id;
    game.platformHint = platform;
    game.sortOrder = ++context.lastSortOrder;
    game.dateAdded = nowSeconds();
    game.coverImageOptions = findCoverImages(title, gamePath, covers);
    if (!game.coverImageOptions.empty()) game.normalizeCoverOptions();
    store.upsertGame(game);
    context.pathIndex[key] = game.id;
    context.gamesByKey.emplace(key, game.id);
    ++context.addedInFolder;
    ++context.added;
}

}  // namespace qn::scanner
