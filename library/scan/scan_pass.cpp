#include "library/scan/scan_pass.h"

#include <algorithm>

#include "emulators/blocked_games.h"
#include "foundation/log.h"
#include "foundation/missing_drive.h"
#include "foundation/paths.h"
#include "foundation/time_split.h"
#include "foundation/text.h"
#include "library/model/model_tables.h"
#include "library/scan/cover_folders.h"
#include "library/scan/folder_listing.h"
#include "library/scan/game_recognition.h"
#include "library/scan/link_groups.h"
#include "library/scan/listing_prefetch.h"
#include "library/scan/lookahead.h"
#include "library/scan/scan_cancel.h"
#include "library/scan/scan_checks.h"
#include "library/scan/scan_game.h"
#include "library/scan/scan_text.h"
#include "platform/files.h"

namespace qn::scanner {
namespace {

// Everything one game folder's walk needs besides the context.
struct FolderScan {
    Store& store;
    ScanContext& context;
    ScanResult& result;
    Emulator emulator;  // a copy: the walk's own writes may move the store's records
    std::string emulatorKey;
    bool ps3 = false;
    std::set<std::string> extensions;
    std::string root;
    std::string rootKey;
    std::vector<std::string> exclusions;  // path keys
    const CoverIndex* covers = nullptr;
    ListingPrefetch* prefetch = nullptr;

    bool excluded(const std::string& key) const { return !exclusions.empty() && insideAny(key, exclusions); }
    bool ownedByEmulator(const Game& game) const {
        return game.emulatorIDString == emulator.id || toLower(game.emulatorIDString) == emulatorKey;
    }
};

Listing listFolderItems(FolderScan& scan, const std::string& path) QN_REQUIRES(scan.store.mutex) {
    TimeSplit::Share share("walk");
    if (scan.prefetch) {
        if (std::optional<Listing> ready = scan.prefetch->take(path)) return std::move(*ready);
    }
    return platform::readFolder(path);
}

// Deletes the emulator's games that lie in one of its excluded folders, uncounted.
void removeExcludedGames(FolderScan& scan) QN_REQUIRES(scan.store.mutex) {
    if (scan.exclusions.empty()) return;
    std::set<std::string> keys;
    for (const OwnedGame& owned : scan.context.gamesOf[scan.emulatorKey]) {
        if (owned.secondId != kNone || scan.context.paths.gameId(owned.path).empty()) continue;
        const std::string key(scan.context.paths.key(owned.path));
        if (!scan.excluded(key)) continue;
        const Game* game = indexedGameOf(scan.store, scan.context, owned.path);
        if (game && scan.ownedByEmulator(*game)) keys.insert(key);
    }
    for (const std::string& key : keys) {
        scan.store.deleteGame(std::string(scan.context.indexedGame(key)));
        scan.context.forgetPath(key);
    }
}

// A game found in the root: its title, normalised path and the name that orders it.
struct Found {
    std::string name;
    std::string title;
    std::string path;
    bool pathIsKey = false;  // known to be its own key already (isNormalPath holds)
};

// The game a folder entry of the root stands for, if any.
std::optional<Found> folderGame(FolderScan& scan, const std::string& name, const std::string& path,
                                const std::string& key) QN_REQUIRES(scan.store.mutex) {
    if (scan.ps3) {
        std::optional<GameCandidate> game = ps3FolderGame(path, name);
        if (!game) {
            if (!listFolderItems(scan, path)) scan.context.unreadableFolders.insert(key);
            return std::nullopt;
        }
        return Found{name, std::move(game->title), std::move(game->path)};
    }
    const auto items = listFolderItems(scan, path);
    if (!items) {
        log("Scan: cannot list game folder path=" + path);
        scan.context.unreadableFolders.insert(key);
        return std::nullopt;
    }
    // Fitting names in byte order: among names equal but for letter case that is also their
    // listing order, which decides the launch file's ties.
    std::vector<std::string> fitting;
    for (const platform::FolderItem& item : *items) {
        if (!item.isDirectory && !isHiddenName(item.name) && scan.extensions.count(fileExtension(item.name))) {
            fitting.push_back(item.name);
        }
    }
    std::sort(fitting.begin(), fitting.end());
    const std::string launch = chooseLaunchFile(name, fitting, scan.extensions);
    if (launch.empty()) return std::nullopt;
    // A launch file that may be a track is checked again after the walk, against these sheets.
    if (sidecarByName(launch) != false) {
        std::vector<std::string> names;
        for (const platform::FolderItem& item : *items) {
            if (!item.isDirectory && !isHiddenName(item.name)) names.push_back(item.name);
        }
        scan.context.folderFiles.insert_or_assign(key, siblingSheets(path, names));
    }
    return Found{name, name, normalizePath(joinPath(path, launch))};
}

// Adds the games the walk of a root found no library game for, in listing order, so that their
// sortOrder follows the names while an unchanged rescan never pays for sorting.
void addFreshGames(FolderScan& scan, std::vector<Found>& fresh) QN_REQUIRES(scan.store.mutex) {
    std::vector<std::string> names;
    names.reserve(fresh.size());
    for (Found& found : fresh) names.push_back(std::move(found.name));
    for (size_t i : listingOrder(names)) {
        // The paths found are normal already, and so their own keys.
        Found& found = fresh[i];
        if (found.pathIsKey || isNormalPath(found.path)) {
            offerGame(scan.store, std::move(found.title), std::move(found.path), scan.emulator, *scan.covers,
                      scan.context);
        } else {
            addOrUpdateGame(scan.store, std::move(found.title), found.path, scan.emulator, *scan.covers, scan.context);
        }
    }
}

// The root's entries; none when it cannot be read now (then its games are kept as they are).
std::optional<Listing> listRoot(FolderScan& scan) QN_REQUIRES(scan.store.mutex) {
    Listing items;
    const std::string drive = missingDrive(scan.root);
    if (drive.empty()) items = listFolderItems(scan, scan.root);
    if (!items) {
        log("Scan: cannot list root for emulator=" + scan.emulator.name + " root=" + scan.root +
            (drive.empty() ? std::string() : " (volume not mounted: " + drive + ")") + "; its games are kept");
        scan.context.unreadableFolders.insert(scan.rootKey);
        return std::nullopt;
    }
    return items;
}

// What the walk asks of a file's extension, worked out once per distinct extension: a root holds
// thousands of files but only a handful of extensions.
struct ExtensionFacts {
    std::string extension;
    bool wanted = false;  // a file type of the emulator
    bool track = false;   // may be a sidecar of a sheet
};
struct RootFiles {
    std::vector<ExtensionFacts> facts;
    std::vector<uint32_t> factsOf;  // per visible file of the listing, its index in facts
    bool wanted(size_t item) const { return facts[factsOf[item]].wanted; }
};

// The extension facts of the root's visible files; the sheets among them go to `sheets`.
RootFiles sortRootFiles(const FolderScan& scan, const std::vector<platform::FolderItem>& items, SiblingFiles& sheets) {
    RootFiles files;
    files.factsOf.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const platform::FolderItem& item = items[i];
        if (item.isDirectory || isHiddenName(item.name)) continue;
        std::string extension = fileExtension(item.name);
        size_t known = 0;
        while (known < files.facts.size() && files.facts[known].extension != extension) ++known;
        if (known == files.facts.size()) {
            const bool wanted = scan.extensions.count(extension) > 0;
            const bool track = trackExtensions().count(extension) > 0;
            files.facts.push_back(ExtensionFacts{std::move(extension), wanted, track});
        }
        files.factsOf[i] = static_cast<uint32_t>(known);
        if (sheetExtensions().count(files.facts[known].extension)) sheets.sheets.push_back(item.name);
    }
    return files;
}

// The path entries of the root's files that stand for a library game, found in one batch before
// the walk (kNone for the others). Files whose path is not in normal form are looked up on their
// own when offered.
std::vector<PathIndex::Id> knownFilesOf(const FolderScan& scan, const std::vector<platform::FolderItem>& items,
                                        const RootFiles& files, const NormalEntryPaths& normal,
                                        const std::string& prefix) {
    std::vector<size_t> wanted;  // item numbers
    std::vector<size_t> hashes;
    wanted.reserve(items.size());
    hashes.reserve(items.size());
    std::string path = prefix;
    auto pathOf = [&](size_t item) -> std::string_view {
        path.resize(prefix.size());
        path += items[item].name;
        return path;
    };
    for (size_t i = 0; i < items.size(); ++i) {
        const platform::FolderItem& item = items[i];
        if (item.isDirectory || isHiddenName(item.name) || !files.wanted(i) || !normal.isNormal(item.name)) continue;
        wanted.push_back(i);
        hashes.push_back(PathIndex::hashOf(pathOf(i)));
    }
    std::vector<PathIndex::Id> found;
    scan.context.paths.findAll(hashes, [&](size_t n) { return pathOf(wanted[n]); }, found);
    std::vector<PathIndex::Id> knownOf(items.size(), kNone);
    for (size_t n = 0; n < wanted.size(); ++n) {
        if (found[n] != kNone && !scan.context.paths.gameId(found[n]).empty()) knownOf[wanted[n]] = found[n];
    }
    return knownOf;
}

// Lists the root and offers each game of it. Known paths are updated at once; new games are
// gathered in `fresh`, to be added once every root was walked. False when the root cannot be read.
bool walkRoot(FolderScan& scan, int& scanned, std::vector<Found>& fresh) QN_REQUIRES(scan.store.mutex) {
    ScanContext& context = scan.context;
    const std::optional<Listing> listing = listRoot(scan);
    if (!listing) return false;
    const std::vector<platform::FolderItem>& items = **listing;
    SiblingFiles& rootSheets =
        context.folderFiles.insert_or_assign(scan.rootKey, SiblingFiles{scan.root, {}, {}, {}}).first->second;
    const RootFiles files = sortRootFiles(scan, items, rootSheets);
    const std::string prefix = scan.root.back() == '/' ? scan.root : scan.root + "/";
    const NormalEntryPaths normalEntries(prefix);
    const std::vector<PathIndex::Id> knownOf = knownFilesOf(scan, items, files, normalEntries, prefix);

    // The room for the root's new games is taken once, at the first: most of a first scan's
    // entries are new, a rescan's none.
    auto addFresh = [&](Found&& found) {
        if (fresh.capacity() == 0) fresh.reserve(items.size());
        fresh.push_back(std::move(found));
    };
    auto offer = [&](Found found) QN_REQUIRES(scan.store.mutex) {
        if (const PathIndex::Id known = context.paths.find(found.path);
            known != kNone && !context.paths.gameId(known).empty()) {
            offerKnownGame(scan.store, found.title, known, scan.emulator, context);
        } else {
            addFresh(std::move(found));
        }
    };
    std::string path = prefix;
    // The lambdas below run inside visitAhead, where the analysis cannot carry the lock in.
    auto visit = [&](size_t i) {
        scan.store.mutex.assertHeld();
        stopIfCancelled();  // each entry may ask a slow drive again
        const platform::FolderItem& item = items[i];
        if (isHiddenName(item.name)) return;
        path.resize(prefix.size());
        path += item.name;
        if (item.isDirectory) {
            const std::string key = normalEntries.isNormal(item.name) ? path : pathKey(path);
            if (scan.excluded(key)) return;
            ++scanned;
            if (auto found = folderGame(scan, item.name, path, key)) offer(std::move(*found));
            return;
        }
        ++scanned;
        if (!files.wanted(i)) return;
        const bool normal = normalEntries.isNormal(item.name);
        if (!scan.exclusions.empty() && scan.excluded(normal ? path : pathKey(path))) return;
        // Only a file with a track extension can be a sidecar.
        if (files.facts[files.factsOf[i]].track && isSidecarFile(item.name, rootSheets)) return;
        if (!normal) {
            offer(Found{item.name, std::string(pathStem(item.name)), normalizePath(path)});
        } else if (knownOf[i] != kNone) {
            // The usual case of a rescan: a known file, looked up once and nothing built.
            offerKnownGame(scan.store, pathStem(item.name), knownOf[i], scan.emulator, context);
        } else {
            addFresh(Found{item.name, std::string(pathStem(item.name)), path, true});
        }
    };
    // A known file's game is read when its file is offered.
    visitAhead(items.size(), visit, [&](size_t i) {
        scan.store.mutex.assertHeld();
        if (knownOf[i] != kNone) prefetchIndexedGame(scan.store, context, knownOf[i]);
    }, [&](size_t i) {
        scan.store.mutex.assertHeld();
        if (knownOf[i] != kNone) prefetchIndexedGameTexts(scan.store, context, knownOf[i]);
    });
    return true;
}

// Removes the emulator's games under the root that the walk did not produce, or leaves them to
// the closing checks when the emulator is linked.
void removeStaleGames(FolderScan& scan, const std::vector<GameFolder>& gameFolders) QN_REQUIRES(scan.store.mutex) {
    TimeSplit::Share share("matching");
    ScanContext& context = scan.context;
    std::vector<std::string> nested;
    for (const GameFolder& folder : gameFolders) {
        if (toLower(folder.emulatorID) != scan.emulatorKey) continue;
        const std::string key = pathKey(folder.folderPath);
        if (key != scan.rootKey && isPathInside(key, scan.rootKey)) nested.push_back(key);
    }
    const bool linked = context.linkGroupOf.count(scan.emulatorKey) > 0;
    std::vector<std::pair<std::string, std::string>> stale;
    std::set<std::string> seen;  // a game handed back and forth is listed twice
    for (const OwnedGame& owned : context.gamesOf[scan.emulatorKey]) {
        if (context.paths[owned.path].folder == context.folderNumber) continue;
        const std::string_view id = context.idOf(owned);
        const std::string_view key = context.paths.key(owned.path);
        if (id.empty() || !isPathInside(key, scan.rootKey)) continue;
        const Game* game = owned.secondId == kNone ? indexedGameOf(scan.store, context, owned.path)
                                                   : scan.store.findGame(std::string(id));
        if (!game || !scan.ownedByEmulator(*game)) continue;
        // A sub-folder that could not be read produced nothing, but its games are not gone.
        if (insideAny(key, nested) || insideAny(key, context.unreadableFolders)) continue;
        // What a RomM download put there is the game, whether or not the emulator takes its files
        // (a folder of several files, often): it goes only when its files do.
        if (game->rommRomID && pathExists(game->romPath)) continue;
        if (linked) {
            context.deferredStale[std::string(key)] = std::string(id);
        } else if (seen.insert(std::string(id)).second) {
            stale.emplace_back(key, id);
        }
    }
    std::vector<std::string> ids;
    ids.reserve(stale.size());
    for (const auto& [key, id] : stale) {
        if (const Game* game = scan.store.findGame(id)) {
            log("Scan: removing nested/stale game title=" + game->title + " path=" + game->romPath);
            context.forgetPath(pathKey(game->romPath));
        }
        ids.push_back(id);
    }
    scan.store.deleteGames(ids);
    scan.result.removedNested += static_cast<int32_t>(ids.size());
}

// A game folder walked, with what it found that the library did not have yet.
struct WalkedFolder {
    FolderScan scan;
    int scanned = 0;
    int32_t updated = 0;  // known games the walk rewrote
    std::vector<Found> fresh;
};

// Walks one game folder: its known games updated, its stale ones removed, its new ones gathered.
// Nothing when the folder has no emulator, is excluded or cannot be read.
std::optional<WalkedFolder> walkGameFolder(Store& store, ScanContext& context, ScanResult& result,
                                           const GameFolder& folder, const std::vector<GameFolder>& allFolders,
                                           const std::vector<GameFolder>& gameFolders,
                                           const std::map<std::string, CoverIndex>& covers,
                                           ListingPrefetch& prefetch)
    QN_REQUIRES(store.mutex) {
    const Emulator* found = store.findEmulator(folder.emulatorID);
    if (!found) return std::nullopt;
    WalkedFolder walked{FolderScan{store, context, result, *found, toLower(found->id), isPs3Mode(*found),
                                   extensionSet(*found), std::string(), std::string(), {}, nullptr, &prefetch},
                        0, 0, {}};
    FolderScan& scan = walked.scan;
    scan.store.mutex.assertHeld();  // the walk's store is this one
    ++context.folderNumber;
    context.updatedInFolder = 0;

    scan.root = normalizePath(folder.folderPath);
    if (!dirExists(scan.root)) {
        log("Scan: skipping missing root for emulator=" + scan.emulator.name + " root=" + scan.root);
        return std::nullopt;
    }
    for (const GameFolder& other : allFolders) {
        if (folderPurposeFromString(other.folderPurpose) == FolderPurpose::Excludes &&
            toLower(other.emulatorID) == scan.emulatorKey) {
            scan.exclusions.push_back(pathKey(other.folderPath));
        }
    }
    scan.rootKey = pathKey(scan.root);
    if (scan.excluded(scan.rootKey)) return std::nullopt;
    removeExcludedGames(scan);

    static const CoverIndex noCovers;
    const auto emulatorCovers = covers.find(scan.emulatorKey);
    scan.covers = emulatorCovers == covers.end() ? &noCovers : &emulatorCovers->second;
    if (!walkRoot(scan, walked.scanned, walked.fresh)) return std::nullopt;
    removeStaleGames(scan, gameFolders);
    walked.updated = context.updatedInFolder;
    scan.prefetch = nullptr;  // its listings are gone once every root was walked
    return walked;
}

// Adds the new games of every folder walked, folder by folder. They come after all walks, so
// that the library's list grows once, by as many games as were found, rather than moving its
// games again each time it outgrows its room; a path two folders found is added by the first
// and offered to the second as a known game, as when each folder added its own at once.
void addNewGames(Store& store, ScanContext& context, std::vector<WalkedFolder>& walked) QN_REQUIRES(store.mutex) {
    size_t count = 0;
    for (const WalkedFolder& folder : walked) count += folder.fresh.size();
    if (count > 0) {
        store.reserveGames(count);
        context.paths.reserve(context.paths.size() + count);
        context.normalPathOfGame.reserve(store.games.size() + count);
        context.coversOfNewGames.reserve(store.games.size() + count);
    }
    for (WalkedFolder& folder : walked) {
        stopIfCancelled();
        context.addedInFolder = 0;
        context.updatedInFolder = 0;
        folder.scan.store.mutex.assertHeld();  // every walk's store is this one
        addFreshGames(folder.scan, folder.fresh);
        std::vector<Found>().swap(folder.fresh);  // done with: the games hold their texts now
        log("Scan done: emulator=" + folder.scan.emulator.name + " root=" + folder.scan.root +
            " scanned=" + std::to_string(folder.scanned) + " added=" + std::to_string(context.addedInFolder) +
            " reassigned=" + std::to_string(folder.updated + context.updatedInFolder));
    }
}

void indexLibrary(Store& store, ScanContext& context) QN_REQUIRES(store.mutex) {
    TimeSplit::Share share("matching");
    context.paths.reserve(store.games.size() + store.games.size() / 4);
    context.normalPathOfGame.assign(store.games.size(), kNone);
    const std::string* lastOwner = nullptr;
    std::vector<OwnedGame>* owned = nullptr;
    // Runs inside visitAhead, where the analysis cannot carry the lock in; so do the stages.
    auto index = [&](size_t place) {
        store.mutex.assertHeld();
        const Game& game = store.games[place];
        // A stored path is normally in normal form already, and then it is its own key.
        const bool normal = isNormalPath(game.romPath);
        const auto [path, first] = normal ? context.paths.insert(game.romPath) : context.paths.insert(pathKey(game.romPath));
        OwnedGame entry{path};
        if (first) {
            context.paths.setGameId(path, game.id);  // the first game of a path stands for it
            context.paths[path].storeHint = static_cast<uint32_t>(place);
            context.paths[path].romPathIsKey = normal;
            if (normal) context.normalPathOfGame[place] = path;
        } else {
            entry.secondId = static_cast<uint32_t>(context.secondGameIds.size());
            context.secondGameIds.push_back(game.id);
        }
        context.lastSortOrder = std::max(context.lastSortOrder, game.sortOrder);
        if (game.emulatorIDString.empty()) return;
        // A library's games come in runs of one emulator: its list is looked up once per run.
        if (!lastOwner || *lastOwner != game.emulatorIDString) {
            lastOwner = &game.emulatorIDString;
            owned = &context.gamesOf[toLower(game.emulatorIDString)];
        }
        owned->push_back(entry);
    };
    // Each insert waits for the game's texts, then for its slot of the index.
    visitAhead(store.games.size(), index, [&](size_t place) {
        store.mutex.assertHeld();
        prefetchTexts(store.games[place].romPath, store.games[place].id);
    }, [&](size_t place) {
        store.mutex.assertHeld();
        context.paths.prefetchSlot(PathIndex::hashOf(store.games[place].romPath));
    });
}

}  // namespace

void scanPass(Store& store, ScanResult& result, PassFacts* facts) QN_REQUIRES(store.mutex) {
    TimeSplit::Share share("recognition");  // what is not marked otherwise below
    ScanContext context;
    indexLibrary(store, context);
    context.blockedKeys = blockedGameKeys();
    for (const links::Group& group : links::groups(store)) {
        for (const Emulator* member : group.members) context.linkGroupOf[toLower(member->id)] = group.id;
    }

    const std::vector<GameFolder> folders = store.folders;
    const CoverMap coverPictures = coverMap(folders);
    stopIfCancelled();  // the cover folders' walk stops early when cancelled
    std::map<std::string, CoverIndex> covers;
    for (const auto& [emulatorKey, images] : coverPictures) covers.emplace(emulatorKey, indexCovers(images));
    std::vector<GameFolder> gameFolders;
    std::vector<std::string> roots;
    for (const GameFolder& folder : folders) {
        if (folderPurposeFromString(folder.folderPurpose) == FolderPurpose::Games) {
            gameFolders.push_back(folder);
            roots.push_back(folder.folderPath);
        }
    }
    // A game folder on a share mounted outside the desktop's places is known as such from now on:
    // when the share is not mounted at a later scan, its games are kept as not connected.
    rememberMountPointsOf(roots);

    std::vector<std::string> walked;
    for (const GameFolder& folder : gameFolders) walked.push_back(normalizePath(folder.folderPath));
    std::vector<WalkedFolder> walkedFolders;
    {
        ListingPrefetch prefetch(std::move(walked));
        for (size_t i = 0; i < gameFolders.size(); ++i) {
            prefetch.startRoot(i);
            // Also when the wait for the root's listings ended because of the cancel.
            stopIfCancelled();
            if (auto folder = walkGameFolder(store, context, result, gameFolders[i], folders, gameFolders, covers,
                                             prefetch)) {
                walkedFolders.push_back(std::move(*folder));
            }
        }
    }
    addNewGames(store, context, walkedFolders);
    PassFacts ownFacts;
    runClosingChecks(store, context, gameFolders, covers, result, facts ? *facts : ownFacts);
}

}  // namespace qn::scanner
