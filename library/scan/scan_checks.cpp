#include "library/scan/scan_checks.h"

#include <algorithm>
#include <set>

#include "foundation/log.h"
#include "foundation/paths.h"
#include "library/scan/disc_sets.h"
#include "library/scan/folder_listing.h"
#include "library/scan/scan_text.h"
#include "library/scan/sidecar_files.h"

namespace qn::scanner {
namespace {

template <typename Folders>
bool insideAny(const std::string& key, const Folders& folderKeys) {
    return std::any_of(folderKeys.begin(), folderKeys.end(),
                       [&](const std::string& folder) { return isPathInside(key, folder); });
}

struct FolderState {
    std::string key;
    bool available = false;  // there, readable and on a mounted volume when the checks began
};

// Whether a folder above the path is there, so that the path's volume is connected.
bool someAncestorExists(const std::string& path) {
    for (std::string parent = parentPath(path); !parent.empty();) {
        if (dirExists(parent)) return true;
        const std::string next = parentPath(parent);
        if (next == parent) return false;
        parent = next;
    }
    return false;
}

}  // namespace

void settleLinkedLeftovers(Store& store, ScanContext& context, ScanResult& result) {
    static const std::set<std::string> nobody;
    for (const auto& [key, id] : context.deferredStale) {
        const auto mapped = context.pathIndex.find(key);
        if (mapped == context.pathIndex.end() || mapped->second != id) continue;
        const Game* game = store.findGame(id);
        if (!game || game->emulatorIDString.empty()) continue;
        const std::string owner = idKey(game->emulatorIDString);
        const auto offered = context.producers.find(key);
        const std::set<std::string>& producers = offered == context.producers.end() ? nobody : offered->second;
        if (producers.count(owner)) continue;  // its own emulator found it in another folder

        const Emulator* receiver = nullptr;
        if (const auto ownerGroup = context.linkGroupOf.find(owner); ownerGroup != context.linkGroupOf.end()) {
            for (const std::string& producer : producers) {
                const auto group = context.linkGroupOf.find(producer);
                if (group == context.linkGroupOf.end() || group->second != ownerGroup->second) continue;
                receiver = store.findEmulator(producer);
                break;
            }
        }
        if (receiver) {
            Game handed = *game;
            handed.emulatorIDString = receiver->id;
            store.upsertGame(handed);
            ++context.updated;
        } else {
            context.pathIndex.erase(key);
            store.deleteGame(id);
            ++result.removedNested;
        }
    }
}

void collapseTrackFiles(Store& store, ScanContext& context, ScanResult& result) {
    std::vector<std::string> ids;
    for (const Game& game : store.games) {
        if (game.rommImported == true) continue;
        const std::string name = fileName(game.romPath);
        const std::optional<bool> byName = sidecarByName(name);
        if (byName == false) continue;  // most games: no listing needed
        if (byName == true) {
            ids.push_back(game.id);
            continue;
        }
        const std::string folder = parentPath(normalizePath(game.romPath));
        const std::string folderKey = quickPathKey(folder);
        auto files = context.folderFiles.find(folderKey);
        if (files == context.folderFiles.end()) {
            // An unreadable folder lists nothing, so no game of it is taken for a track file.
            const auto listing = listFolderUnsorted(folder);
            files = context.folderFiles
                        .emplace(folderKey, SiblingFiles{folder, listing ? visibleFileNames(*listing)
                                                                         : std::vector<std::string>{},
                                                         {}, {}})
                        .first;
        }
        if (isSidecarFile(name, files->second)) ids.push_back(game.id);
    }
    for (const std::string& id : ids) store.deleteGame(id);
    result.removedNested += static_cast<int32_t>(ids.size());
}

void removeOutsideAndMissing(Store& store, const ScanContext& context, const std::vector<GameFolder>& gameFolders,
                             ScanResult& result) {
    std::map<std::string, std::vector<FolderState>> foldersOf;        // lower-cased emulator id
    std::map<std::string, std::vector<std::string>> foldersOfGroup;  // group id -> path keys
    for (const GameFolder& folder : gameFolders) {
        const std::string key = pathKey(folder.folderPath);
        // A folder that could not be read, or the empty mount point of a volume that is not
        // mounted, says nothing about whether its games are there.
        const bool available = dirExists(folder.folderPath) && !context.unreadableFolders.count(key) &&
                               missingDrive(folder.folderPath).empty();
        const std::string emulatorKey = idKey(folder.emulatorID);
        foldersOf[emulatorKey].push_back({key, available});
        if (const auto group = context.linkGroupOf.find(emulatorKey); group != context.linkGroupOf.end()) {
            foldersOfGroup[group->second].push_back(key);
        }
    }
    std::set<std::string> knownEmulators;
    for (const Emulator& emulator : store.emulators) knownEmulators.insert(idKey(emulator.id));

    std::vector<std::string> ids;
    for (const Game& game : store.games) {
        if (game.emulatorIDString.empty() || !game.librarySourceID.empty() || game.rommImported == true) continue;
        const std::string path = normalizePath(game.romPath);
        const std::string key = quickPathKey(path);
        const std::string emulatorKey = idKey(game.emulatorIDString);
        const auto own = foldersOf.find(emulatorKey);
        auto insideOwn = [&](auto accept) {
            if (own == foldersOf.end()) return false;
            return std::any_of(own->second.begin(), own->second.end(),
                               [&](const FolderState& f) { return isPathInside(key, f.key) && accept(f); });
        };
        if (knownEmulators.count(emulatorKey)) {
            bool inside = insideOwn([](const FolderState&) { return true; });
            if (!inside) {
                const auto group = context.linkGroupOf.find(emulatorKey);
                if (group != context.linkGroupOf.end()) {
                    const auto groupFolders = foldersOfGroup.find(group->second);
                    inside = groupFolders != foldersOfGroup.end() && insideAny(key, groupFolders->second);
                }
            }
            if (!inside) {
                log("Scan: removing game outside every game folder title=" + game.title + " path=" + path);
                ids.push_back(game.id);
                continue;
            }
        }
        // A path some folder offered in this pass is there: no need to ask the disk again.
        if (context.producers.count(key) || pathExists(path)) continue;
        if (insideAny(key, context.unreadableFolders) || !missingDrive(path).empty()) continue;
        const bool inFolder = insideOwn([](const FolderState&) { return true; });
        const bool remove = inFolder ? insideOwn([](const FolderState& f) { return f.available; })
                                     : someAncestorExists(path);
        if (remove) {
            log("Scan: removing missing game title=" + game.title + " path=" + path);
            ids.push_back(game.id);
        }
    }
    for (const std::string& id : ids) store.deleteGame(id);
    result.removedMissing = static_cast<int32_t>(ids.size());
}

void linkCoverImages(Store& store, const std::map<std::string, CoverIndex>& covers, ScanResult& result) {
    // By index: an upsert of a stored game replaces it in place, the list keeps its size.
    for (size_t i = 0; i < store.games.size(); ++i) {
        const Game& stored = store.games[i];
        if (stored.emulatorIDString.empty()) continue;
        const auto emulatorCovers = covers.find(idKey(stored.emulatorIDString));
        if (emulatorCovers == covers.end()) continue;
        const std::vector<std::string> images = findCoverImages(stored.title, stored.romPath, emulatorCovers->second);
        if (images.empty()) continue;
        Game game = stored;
        const size_t before = game.coverImageOptions.size();
        game.coverImageOptions.insert(game.coverImageOptions.end(), images.begin(), images.end());
        game.normalizeCoverOptions();
        if (game.coverImageOptions.size() <= before) continue;
        result.coversLinked += static_cast<int32_t>(game.coverImageOptions.size() - before);
        store.upsertGame(game);
    }
}

void runClosingChecks(Store& store, ScanContext& context, const std::vector<GameFolder>& gameFolders,
                      const std::map<std::string, CoverIndex>& covers, ScanResult& result) {
    settleLinkedLeftovers(store, context, result);
    collapseTrackFiles(store, context, result);
    removeOutsideAndMissing(store, context, gameFolders, result);
    linkCoverImages(store, covers, result);
    result.discSetsLinked = discsets::autoLinkSets();
    result.added = context.added;
    result.updated = context.updated;
    result.skippedBlocked = context.skippedBlocked;
}

}  // namespace qn::scanner
