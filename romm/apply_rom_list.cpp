/*
 * Brings the library's games into line with a server's ROM list for one unit, meaning a set of
 * emulators that share game folders. applyRomList builds a UnitPass and sends it through up to
 * four steps that share its claimed and seen ids. Games on this PC are matched first and claim
 * their ROMs, then rows from earlier syncs are kept, turned into ordinary games or removed, and
 * last the ROMs left over get new rows. The order matters, since each later step trusts the ids
 * gathered before it. The caller holds the store's mutex throughout.
 */
#include "romm/apply_rom_list.h"

#include "emulators/blocked_games.h"
#include "emulators/catalog_match.h"
#include "foundation/ids.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/model_tables.h"
#include "library/model/store.h"
#include "library/scan/titles.h"
#include "romm/connection.h"
#include "romm/file_matching.h"

namespace qn::romm {
namespace {

// Clears before setting the status, because clearRommFields wipes rommStatus too.
void markMissing(Game& game) {
    clearRommFields(game);
    game.rommStatus = "missing";
}

// Writes the changed copy over the stored game, unless nothing changed: a sync that finds the
// library as it left it writes no row.
void saveChanged(Store& store, const Game& stored, const Game& changed) {
    if (!(changed == stored)) store.upsertGame(changed);
}

// Looks up by file name and by both titles. Callers take the game's fields from the first match
// but claim every match.
std::vector<const Rom*> matchGame(const RomIndex& index, const Game& game) {
    return matchRoms(index, fileName(game.romPath), {game.title, game.displayTitle()});
}

}  // namespace

// Leaves rommImported and the cover alone, so a caller that changes what kind of row this is sets
// that flag itself.
void clearRommFields(Game& game) {
    game.rommStatus.clear();
    game.rommRomID.reset();
    game.rommPath.clear();
    game.rommFileName.clear();
    game.rommHasMultipleFiles.reset();
}

std::vector<std::string> gameFolderPaths(Store& store, const std::string& emulatorId) QN_REQUIRES(store.mutex) {
    std::vector<std::string> paths;
    for (const GameFolder* folder : store.foldersOf(emulatorId)) {
        if (folderPurposeFromString(folder->folderPurpose) == FolderPurpose::Games) {
            paths.push_back(normalizePath(folder->folderPath));
        }
    }
    return paths;
}

// Touches neither title nor rommImported. The server's cover only fills an empty one, so a cover
// the game already has survives each sync.
void applyRom(const Rom& rom, Game& game) {
    game.rommStatus = "in_romm";
    game.rommRomID = rom.id;
    game.rommPath = rom.fullPath;
    game.rommFileName = rom.fileName;
    game.rommHasMultipleFiles = rom.hasMultipleFiles;
    if (game.coverImageURLString.empty() && !rom.coverUrl.empty()) {
        game.coverImageURLString = rom.coverUrl;
        game.normalizeCoverOptions();
    }
}

// A title that already shows a disc number is returned as it is, so the suffix is never doubled.
// Otherwise the file name decides: the name "Foo" with a file name that yields disc 2 becomes "Foo
// (Disc 2)".
std::string romTitle(const Rom& rom) {
    const std::string title = titles::strippingExtension(rom.name);
    if (titles::rommDiscNumber(title)) return title;
    if (const std::optional<int32_t> disc = titles::rommDiscNumber(rom.fileName)) {
        return title + " (Disc " + std::to_string(*disc) + ")";
    }
    return title;
}

namespace {

// One unit's pass over the library: the server's ROMs, the unit's game folders, and the ROMs a
// game on this PC claimed or a row added by an earlier sync kept.
struct UnitPass {
    Store& store;
    const std::vector<Rom>& roms;
    const std::set<std::string>& unitEmulators;
    SyncResult& result;
    RomIndex index;
    // Points into `roms`, so that vector must stay unchanged while the pass runs.
    std::map<int32_t, const Rom*> byId;
    std::vector<std::string> roots;  // path keys of the unit's game folders
    std::set<int32_t> claimed;
    std::set<int32_t> seen;
};

// Games of other emulators whose files lie in this unit's game folders.
void matchGamesInUnitFolders(UnitPass& pass, std::set<std::string>& matchedGames) QN_REQUIRES(pass.store.mutex) {
    for (std::size_t i = 0; i < pass.store.games.size(); ++i) {
        const Game& game = pass.store.games[i];
        // The unit's own games are left to matchUnitGames, and rows added by a sync to
        // settleAddedRows.
        if (game.rommImported.value_or(false) || game.emulatorIDString.empty() ||
            pass.unitEmulators.count(game.emulatorIDString) > 0 || !insideAny(pathKey(game.romPath), pass.roots)) {
            continue;
        }
        const std::vector<const Rom*> matches = matchGame(pass.index, game);
        // A game without a match stays untouched rather than marked missing, as it belongs to
        // another emulator.
        if (matches.empty()) continue;
        Game changed = game;
        applyRom(*matches.front(), changed);
        // Claims the other matches too, or addServerGames would add rows for ROMs this game
        // already stands for.
        for (const Rom* rom : matches) pass.claimed.insert(rom->id);
        matchedGames.insert(game.id);
        saveChanged(pass.store, game, changed);
    }
}

// The unit's own games.
void matchUnitGames(UnitPass& pass) QN_REQUIRES(pass.store.mutex) {
    for (std::size_t i = 0; i < pass.store.games.size(); ++i) {
        const Game& game = pass.store.games[i];
        if (pass.unitEmulators.count(game.emulatorIDString) == 0 || game.rommImported.value_or(false)) continue;
        const std::vector<const Rom*> matches = matchGame(pass.index, game);
        Game changed = game;
        if (matches.empty()) {
            markMissing(changed);
            ++pass.result.missing;
        } else {
            applyRom(*matches.front(), changed);
            for (const Rom* rom : matches) pass.claimed.insert(rom->id);
            ++pass.result.inRomm;
        }
        saveChanged(pass.store, game, changed);
    }
}

// Rows an earlier sync added for server games not on this PC.
void settleAddedRows(UnitPass& pass, bool add) QN_REQUIRES(pass.store.mutex) {
    std::vector<std::string> removals;
    for (std::size_t i = 0; i < pass.store.games.size(); ++i) {
        const Game& game = pass.store.games[i];
        if (pass.unitEmulators.count(game.emulatorIDString) == 0 || !game.rommImported.value_or(false)) continue;
        const bool onDisk = !isRommVirtualPath(game.romPath) && pathExists(game.romPath);
        const auto rom = game.rommRomID ? pass.byId.find(*game.rommRomID) : pass.byId.end();
        // A ROM claimed by a game on this PC counts as absent here, so the added row gives way to
        // that game. If such a game claims ROM 7, an undownloaded row for ROM 7 is removed below.
        const bool present = rom != pass.byId.end() && pass.claimed.count(rom->first) == 0;
        Game changed = game;
        // With adding switched off, only downloaded rows are kept; the rest fall through to
        // removal.
        if (present && (onDisk || add)) {
            applyRom(*rom->second, changed);
            changed.title = romTitle(*rom->second);
            pass.seen.insert(rom->first);
            ++pass.result.inRomm;
        } else if (onDisk) {
            // Downloaded, and its ROM gone from the server: an ordinary game from now on.
            markMissing(changed);
            // Without the flag, the next sync handles the row in matchUnitGames.
            changed.rommImported = false;
        } else {
            // Deleted only after the loop, so that the list does not shrink under the index and
            // skip a row.
            removals.push_back(game.id);
            ++pass.result.removed;
            continue;
        }
        saveChanged(pass.store, game, changed);
    }
    for (const std::string& id : removals) pass.store.deleteGame(id);
}

// A row for each server game that no game on this PC claimed and no row holds yet.
void addServerGames(UnitPass& pass, const std::map<int32_t, std::string>& romEmulator,
                    const std::set<std::string>& blockedKeys) QN_REQUIRES(pass.store.mutex) {
    for (const Rom& rom : pass.roms) {
        if (pass.claimed.count(rom.id) > 0 || pass.seen.count(rom.id) > 0) continue;
        if (blockedKeys.count(gamePathKey(rommGamePath(rom.id))) > 0) {
            ++pass.result.skippedBlocked;
            continue;
        }
        const auto link = romEmulator.find(rom.id);
        const Emulator* emulator = link == romEmulator.end() ? nullptr : pass.store.findEmulator(link->second);
        // A ROM with no linked emulator, or whose emulator is not in the store, is passed over
        // uncounted.
        if (!emulator) continue;
        Game game;
        game.id = newGuid();
        game.title = romTitle(rom);
        game.romPath = "/ROMM/" + rom.platformSlug + "/" + rom.fileName;
        game.emulatorIDString = emulator->id;
        game.coverImageURLString = rom.coverUrl;
        if (const std::optional<EmulatorPlatform> platform = emulatorPlatform(emulator)) {
            game.platformHint = systems::platformDisplayName(*platform);
        }
        game.sortOrder = pass.store.nextGameSortOrder();
        game.dateAdded = nowSeconds();
        if (!rom.coverUrl.empty()) game.metadataLastFetchAt = nowSeconds();
        game.rommImported = true;
        applyRom(rom, game);
        // Needed here because the cover was set above, so applyRom finds it filled and skips its
        // own normalizing.
        game.normalizeCoverOptions();
        pass.store.upsertGame(game);
        ++pass.result.added;
        // A new row counts in both totals.
        ++pass.result.inRomm;
    }
}

}  // namespace

void applyRomList(Store& store, const std::vector<Rom>& roms, const std::map<int32_t, std::string>& romEmulator,
                  const std::set<std::string>& unitEmulators, const std::set<std::string>& blockedKeys,
                  std::set<std::string>& matchedGames, SyncResult& result) QN_REQUIRES(store.mutex) {
    UnitPass pass{store, roms, unitEmulators, result, buildRomIndex(roms), {}, {}, {}, {}};
    pass.store.mutex.assertHeld();  // the pass's store is this one
    for (const Rom& rom : roms) pass.byId.emplace(rom.id, &rom);
    for (const std::string& emulatorId : unitEmulators) {
        // Stored as path keys, the same form matchGamesInUnitFolders gives a game's path before
        // comparing.
        for (const std::string& path : gameFolderPaths(store, emulatorId)) pass.roots.push_back(pathKey(path));
    }
    matchGamesInUnitFolders(pass, matchedGames);
    matchUnitGames(pass);
    // Read once, so settling and adding act on the same answer.
    const bool add = addGamesNotOnPC();
    settleAddedRows(pass, add);
    if (add) addServerGames(pass, romEmulator, blockedKeys);
}

}  // namespace qn::romm
