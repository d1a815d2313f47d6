#include "library/scan/scan_pass.h"

#include <algorithm>

#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/model_tables.h"
#include "library/scan/blocked_keys.h"
#include "library/scan/cover_folders.h"
#include "library/scan/folder_listing.h"
#include "library/scan/game_recognition.h"
#include "library/scan/link_groups.h"
#include "library/scan/scan_checks.h"
#include "library/scan/scan_game.h"
#include "library/scan/scan_text.h"

namespace qn::scanner {
namespace {

template <typename Folders>
bool insideAny(const std::string& key, const Folders& folderKeys) {
    return std::any_of(folderKeys.begin(), folderKeys.end(),
                       [&](const std::string& folder) { return isPathInside(key, folder); });
}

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
};

// Deletes the emulator's games that lie in one of its excluded folders, uncounted.
void removeExcludedGames(FolderScan& scan) {
    ScanContext& context = scan.context;
    std::set<std::string> keys;
    for (const std::string& excluded : scan.exclusions) {
        // Keys inside a folder all begin with the folder's key: one range of the ordered index.
        for (auto it = context.pathIndex.lower_bound(excluded);
             it != context.pathIndex.end() && startsWith(it->first, excluded); ++it) {
            if (!isPathInside(it->first, excluded)) continue;
            const Game* game = scan.store.findGame(it->second);
            if (game && idKey(game->emulatorIDString) == scan.emulatorKey) keys.insert(it->first);
        }
    }
    for (const std::string& key : keys) {
        const std::string id = context.pathIndex[key];
        scan.store.deleteGame(id);
        context.pathIndex.erase(key);
        context.gamesByKey.erase({key, id});
    }
}

// The game a folder entry of the root stands for, if any.
std::optional<GameCandidate> folderGame(FolderScan& scan, const DirEntry& entry, const std::string& key) {
    if (scan.ps3) {
        std::optional<GameCandidate> game = ps3FolderGame(entry.path, entry.name);
        if (!game && !listFolderUnsorted(entry.path)) scan.context.unreadableFolders.insert(key);
        return game;
    }
    const auto listing = listFolderUnsorted(entry.path);
    if (!listing) {
        log("Scan: cannot list game folder path=" + entry.path);
        scan.context.unreadableFolders.insert(key);
        return std::nullopt;
    }
    std::vector<std::string> files = visibleFileNames(*listing);
    // Fitting names in byte order: among names equal but for letter case that is also their
    // listing order, which decides the launch file's ties.
    std::vector<std::string> fitting;
    for (const std::string& name : files) {
        if (scan.extensions.count(fileExtension(name))) fitting.push_back(name);
    }
    std::sort(fitting.begin(), fitting.end());
    const std::string launch = chooseLaunchFile(entry.name, fitting, scan.extensions);
    scan.context.folderFiles.insert_or_assign(key, SiblingFiles{entry.path, std::move(files), {}, {}});
    if (launch.empty()) return std::nullopt;
    return GameCandidate{entry.name, joinPath(entry.path, launch)};
}

// Lists the root and offers each game of it. Known paths are updated at once; new games are
// added afterwards in listing order, so that their sortOrder follows the names while the
// unchanged rescan never pays for sorting. False when the root cannot be read.
bool walkRoot(FolderScan& scan, const CoverIndex& covers, int& scanned) {
    ScanContext& context = scan.context;
    std::optional<std::vector<DirEntry>> entries;
    const std::string drive = missingDrive(scan.root);
    if (drive.empty()) entries = listFolderUnsorted(scan.root);
    if (!entries) {
        log("Scan: cannot list root for emulator=" + scan.emulator.name + " root=" + scan.root +
            (drive.empty() ? std::string() : " (volume not mounted: " + drive + ")") + "; its games are kept");
        context.unreadableFolders.insert(scan.rootKey);
        return false;
    }
    SiblingFiles& rootFiles = context.folderFiles.insert_or_assign(
        scan.rootKey, SiblingFiles{scan.root, visibleFileNames(*entries), {}, {}}).first->second;

    std::vector<std::string> freshNames;
    std::vector<GameCandidate> freshGames;
    auto offer = [&](const std::string& entryName, GameCandidate game) {
        if (context.pathIndex.count(quickPathKey(normalizePath(game.path)))) {
            addOrUpdateGame(scan.store, game.title, game.path, scan.emulator, covers, context);
        } else {
            freshNames.push_back(entryName);
            freshGames.push_back(std::move(game));
        }
    };
    for (const DirEntry& entry : *entries) {
        if (entry.hidden) continue;
        if (entry.isDirectory) {
            const std::string key = quickPathKey(entry.path);
            if (insideAny(key, scan.exclusions)) continue;
            ++scanned;
            if (auto game = folderGame(scan, entry, key)) offer(entry.name, std::move(*game));
            continue;
        }
        ++scanned;
        std::string path = normalizePath(entry.path);
        if (insideAny(quickPathKey(path), scan.exclusions) || !scan.extensions.count(fileExtension(entry.name)) ||
            isSidecarFile(entry.name, rootFiles)) {
            continue;
        }
        offer(entry.name, GameCandidate{fileStem(entry.name), std::move(path)});
    }
    for (size_t i : listingOrder(freshNames)) {
        addOrUpdateGame(scan.store, freshGames[i].title, freshGames[i].path, scan.emulator, covers, context);
    }
    return true;
}

// Removes the emulator's games under the root that the walk did not produce, or leaves them to
// the closing checks when the emulator is linked.
void removeStaleGames(FolderScan& scan, const std::vector<GameFolder>& gameFolders) {
    ScanContext& context = scan.context;
    std::vector<std::string> nested;
    for (const GameFolder& folder : gameFolders) {
        if (idKey(folder.emulatorID) != scan.emulatorKey) continue;
        const std::string key = pathKey(folder.folderPath);
        if (key != scan.rootKey && isPathInside(key, scan.rootKey)) nested.push_back(key);
    }
    const bool linked = context.linkGroupOf.count(scan.emulatorKey) > 0;
    std::vector<std::pair<std::string, std::string>> stale;
    for (auto it = context.gamesByKey.lower_bound({scan.rootKey, std::string()});
         it != context.gamesByKey.end() && startsWith(it->first, scan.rootKey); ++it) {
        const auto& [key, id] = *it;
        if (!isPathInside(key, scan.rootKey) || context.producedInFolder.count(key)) continue;
        const Game* game = scan.store.findGame(id);
        if (!game || idKey(game->emulatorIDString) != scan.emulatorKey) continue;
        // A sub-folder that could not be read produced nothing, but its games are not gone.
        if (insideAny(key, nested) || insideAny(key, context.unreadableFolders)) continue;
        if (linked) {
            context.deferredStale[key] = id;
        } else {
            stale.emplace_back(key, id);
        }
    }
    for (const auto& [key, id] : stale) {
        if (const Game* game = scan.store.findGame(id)) {
            log("Scan: removing nested/stale game title=" + game->title + " path=" + game->romPath);
            context.pathIndex.erase(quickPathKey(game->romPath));
        }
        scan.store.deleteGame(id);
        context.gamesByKey.erase({key, id});
        ++scan.result.removedNested;
    }
}

void scanGameFolder(Store& store, ScanContext& context, ScanResult& result, const GameFolder& folder,
                    const std::vector<GameFolder>& allFolders, const std::vector<GameFolder>& gameFolders,
                    const std::map<std::string, CoverIndex>& covers) {
    const Emulator* found = store.findEmulator(folder.emulatorID);
    if (!found) return;
    FolderScan scan{store,      context, result, *found, idKey(found->id), isPs3Mode(*found), extensionSet(*found),
                    std::string(), std::string(), {}};
    context.addedInFolder = 0;
    context.updatedInFolder = 0;
    context.producedInFolder.clear();

    scan.root = normalizePath(folder.folderPath);
    if (!dirExists(scan.root)) {
        log("Scan: skipping missing root for emulator=" + scan.emulator.name + " root=" + scan.root);
        return;
    }
    for (const GameFolder& other : allFolders) {
        if (folderPurposeFromString(other.folderPurpose) == FolderPurpose::Excludes &&
            idKey(other.emulatorID) == scan.emulatorKey) {
            scan.exclusions.push_back(pathKey(other.folderPath));
        }
    }
    scan.rootKey = pathKey(scan.root);
    if (insideAny(scan.rootKey, scan.exclusions)) return;
    removeExcludedGames(scan);

    static const CoverIndex noCovers;
    const auto emulatorCovers = covers.find(scan.emulatorKey);
    int scanned = 0;
    if (!walkRoot(scan, emulatorCovers == covers.end() ? noCovers : emulatorCovers->second, scanned)) return;
    removeStaleGames(scan, gameFolders);
    log("Scan done: emulator=" + scan.emulator.name + " root=" + scan.root + " scanned=" + std::to_string(scanned) +
        " added=" + std::to_string(context.addedInFolder) + " reassigned=" + std::to_string(context.updatedInFolder));
}

}  // namespace

void scanPass(Store& store, ScanResult& result) {
    ScanContext context;
    for (const Game& game : store.games) {
        std::string key = quickPathKey(game.romPath);
        context.gamesByKey.emplace(key, game.id);
        context.pathIndex.emplace(std::move(key), game.id);  // the first game of a path wins
        context.lastSortOrder = std::max(context.lastSortOrder, game.sortOrder);
    }
    context.blockedKeys = readBlockedKeys();
    for (const links::Group& group : links::groups()) {
        for (const Emulator* member : group.members) context.linkGroupOf[idKey(member->id)] = group.id;
    }

    const std::vector<GameFolder> folders = store.folders;
    const CoverMap coverPictures = coverMap(folders);
    std::map<std::string, CoverIndex> covers;
    for (const auto& [emulatorKey, images] : coverPictures) covers.emplace(emulatorKey, indexCovers(images));
    std::vector<GameFolder> gameFolders;
    for (const GameFolder& folder : folders) {
        if (folderPurposeFromString(folder.folderPurpose) == FolderPurpose::Games) gameFolders.push_back(folder);
    }

    for (const GameFolder& folder : gameFolders) {
        scanGameFolder(store, context, result, folder, folders, gameFolders, covers);
    }
    runClosingChecks(store, context, gameFolders, covers, result);
}

}  // namespace qn::scanner
