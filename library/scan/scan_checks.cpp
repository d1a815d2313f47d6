#include "library/scan/scan_checks.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "foundation/contracts.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/prefetch.h"
#include "foundation/time_split.h"
#include "foundation/text.h"
#include "library/scan/disc_sets.h"
#include "library/scan/folder_listing.h"
#include "library/scan/game_recognition.h"
#include "library/scan/scan_text.h"
#include "library/scan/sidecar_files.h"

namespace qn::scanner {
namespace {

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

bool samePictures(const std::vector<CoverImage>& a, const std::vector<CoverImage>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const CoverImage& x, const CoverImage& y) {
        return x.order == y.order && x.path == y.path && x.words == y.words;
    });
}

}  // namespace

void settleLinkedLeftovers(Store& store, ScanContext& context, ScanResult& result) {
    for (const auto& [key, id] : context.deferredStale) {
        const std::string_view indexed = context.indexedGame(key);
        if (indexed.empty() || indexed != id) continue;
        const Game* game = store.findGame(id);
        if (!game || game->emulatorIDString.empty()) continue;
        const std::string owner = toLower(game->emulatorIDString);
        const std::vector<std::string> producers = context.producersOf(key);
        if (std::binary_search(producers.begin(), producers.end(), owner)) continue;  // found in another folder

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
            store.upsertGame(std::move(handed));
            ++context.updated;
        } else {
            context.forgetPath(key);
            store.deleteGame(id);
            ++result.removedNested;
        }
    }
}

void collapseTrackFiles(Store& store, ScanContext& context, ScanResult& result) {
    std::vector<std::string> ids;
    // Games come in runs of one file type: the last extension's answer is kept.
    std::string lastExtension;
    bool lastIsTrack = false;
    for (size_t place = 0; place < store.games.size(); ++place) {
        prefetchAhead(store.games, place, [](const Game& ahead) { prefetchTexts(ahead.romPath); });
        const Game& game = store.games[place];
        if (game.rommImported == true) continue;
        if (std::string extension = fileExtension(game.romPath); extension != lastExtension || lastExtension.empty()) {
            lastIsTrack = trackExtensions().count(extension) > 0;
            lastExtension = std::move(extension);
        }
        if (!lastIsTrack) continue;
        const std::string name = fileName(game.romPath);
        const std::optional<bool> byName = sidecarByName(name);
        if (byName == false) continue;
        if (byName == true) {
            ids.push_back(game.id);
            continue;
        }
        const std::string folder = parentPath(normalizePath(game.romPath));
        const std::string folderKey = pathKey(folder);
        auto files = context.folderFiles.find(folderKey);
        if (files == context.folderFiles.end()) {
            // An unreadable folder lists nothing, so no game of it is taken for a track file.
            const auto listing = readDirectory(folder);
            files = context.folderFiles
                        .emplace(folderKey, siblingSheets(folder, listing ? visibleFileNames(*listing)
                                                                          : std::vector<std::string>{}))
                        .first;
        }
        if (isSidecarFile(name, files->second)) ids.push_back(game.id);
    }
    store.deleteGames(ids);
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
        const std::string emulatorKey = toLower(folder.emulatorID);
        foldersOf[emulatorKey].push_back({key, available});
        if (const auto group = context.linkGroupOf.find(emulatorKey); group != context.linkGroupOf.end()) {
            foldersOfGroup[group->second].push_back(key);
        }
    }
    std::set<std::string> knownEmulators;
    for (const Emulator& emulator : store.emulators) knownEmulators.insert(toLower(emulator.id));

    // What the check needs to know of a game's emulator, looked up once per run of games of
    // one emulator: its game folders, whether it exists, and its link group's folders.
    static const std::vector<FolderState> noFolders;
    struct Owner {
        std::string id;
        const std::vector<FolderState>* folders = &noFolders;
        bool known = false;
        const std::vector<std::string>* groupFolders = nullptr;
    } owner;
    auto ownerOf = [&](const std::string& emulatorId) -> const Owner& {
        if (!owner.id.empty() && emulatorId == owner.id) return owner;
        owner = Owner{emulatorId};
        const std::string emulatorKey = toLower(emulatorId);
        if (const auto own = foldersOf.find(emulatorKey); own != foldersOf.end()) owner.folders = &own->second;
        owner.known = knownEmulators.count(emulatorKey) > 0;
        if (const auto group = context.linkGroupOf.find(emulatorKey); group != context.linkGroupOf.end()) {
            if (const auto folders = foldersOfGroup.find(group->second); folders != foldersOfGroup.end()) {
                owner.groupFolders = &folders->second;
            }
        }
        return owner;
    };

    // The path entry of the game when indexing found its romPath in normal form and the entry
    // still holds the game: then the romPath is its own key and the entry needs no lookup.
    auto indexedEntryOf = [&](size_t place, const Game& game) -> PathIndex::Id {
        if (place >= context.normalPathOfGame.size()) return kNone;
        const PathIndex::Id id = context.normalPathOfGame[place];
        if (id == kNone || context.paths.gameId(id) != game.id || context.paths.key(id) != game.romPath) return kNone;
        return id;
    };

    std::vector<std::string> ids;
    for (size_t place = 0; place < store.games.size(); ++place) {
        prefetchAhead(store.games, place, [](const Game& ahead) { prefetchTexts(ahead.romPath); });
        const Game& game = store.games[place];
        if (game.emulatorIDString.empty() || !game.librarySourceID.empty() || game.rommImported == true) continue;
        const PathIndex::Id entry = indexedEntryOf(place, game);
        // A stored path is normally in normal form already, and then it is its own key.
        const bool normal = entry != kNone || isNormalPath(game.romPath);
        const std::string copied = normal ? std::string() : normalizePath(game.romPath);
        const std::string& path = normal ? game.romPath : copied;
        const std::string keyCopy = normal ? std::string() : pathKey(path);
        const std::string& key = normal ? game.romPath : keyCopy;
        const Owner& facts = ownerOf(game.emulatorIDString);
        const std::vector<FolderState>& folders = *facts.folders;
        const bool inOwnFolder = std::any_of(folders.begin(), folders.end(),
                                             [&](const FolderState& f) { return isPathInside(key, f.key); });
        if (facts.known) {
            const bool inside = inOwnFolder || (facts.groupFolders && insideAny(key, *facts.groupFolders));
            if (!inside) {
                log("Scan: removing game outside every game folder title=" + game.title + " path=" + path);
                ids.push_back(game.id);
                continue;
            }
        }
        // A path some folder offered in this pass is there: no need to ask the disk again.
        const bool produced =
            entry != kNone ? context.paths[entry].firstProducer != kNoProducer : context.produced(key);
        if (produced || pathExists(path)) continue;
        if (insideAny(key, context.unreadableFolders) || !missingDrive(path).empty()) continue;
        const bool remove = inOwnFolder ? std::any_of(folders.begin(), folders.end(),
                                                      [&](const FolderState& f) {
                                                          return f.available && isPathInside(key, f.key);
                                                      })
                                        : someAncestorExists(path);
        if (remove) {
            log("Scan: removing missing game title=" + game.title + " path=" + path);
            ids.push_back(game.id);
        }
    }
    store.deleteGames(ids);
    result.removedMissing = static_cast<int32_t>(ids.size());
}

ScanMemory& scanMemory() {
    QN_ASSERT(Store::instance().mutex.heldByThisThread(), "caller holds the store lock");
    static ScanMemory memory;
    return memory;
}

void linkCoverImages(Store& store, const std::map<std::string, CoverIndex>& covers, ScanResult& result,
                     ScanMemory& memory, CoverMatchLists& lists) {
    if (covers.empty()) return;
    const uint64_t pass = ++memory.pass;
    for (auto& [emulatorKey, matches] : memory.coverMatches) matches.order.clear();
    // The pictures of a run of games of one emulator, looked up once per run.
    std::string ownerId;
    const CoverIndex* ownerCovers = nullptr;
    CoverMatches* known = nullptr;
    std::vector<const CoverImage*>& images = lists.images;
    // By index: an upsert of a stored game replaces it in place, the list keeps its size.
    for (size_t i = 0; i < store.games.size(); ++i) {
        prefetchAhead(store.games, i, [](const Game& ahead) { prefetchTexts(ahead.id, ahead.title, ahead.romPath); });
        const Game& stored = store.games[i];
        if (stored.emulatorIDString.empty()) continue;
        if (ownerId.empty() || stored.emulatorIDString != ownerId) {
            ownerId = stored.emulatorIDString;
            const auto found = covers.find(toLower(ownerId));
            ownerCovers = found == covers.end() ? nullptr : &found->second;
            known = nullptr;
            if (ownerCovers && ownerCovers->images) {
                known = &memory.coverMatches[found->first];
                if (!samePictures(known->pictures, *ownerCovers->images)) {
                    known->pictures = *ownerCovers->images;
                    known->games.clear();
                    known->lastOrder.clear();
                    known->order.clear();
                }
                // Room for the run's games at once (a first scan remembers every one of them),
                // so that the table is not rebuilt as it fills.
                size_t run = i + 1;
                while (run < store.games.size() && store.games[run].emulatorIDString == ownerId) ++run;
                known->games.reserve(known->order.size() + (run - i));
            }
        }
        if (!ownerCovers) continue;
        CoverMatches::Found* earlier = nullptr;
        // Marks the entry asked for in this pass.
        auto asked = [&](CoverMatches::Games::value_type& entry) {
            if (entry.second.pass == pass) return;
            entry.second.pass = pass;
            known->order.push_back(&entry);
        };
        if (known) {
            const std::vector<CoverMatches::Games::value_type*>& last = known->lastOrder;
            const size_t place = known->order.size();
            constexpr size_t kStage = kPrefetchAhead / 2;
            if (place + 2 * kStage < last.size()) __builtin_prefetch(last[place + 2 * kStage]);
            if (place + kStage < last.size()) {
                const auto& ahead = *last[place + kStage];
                prefetchTexts(ahead.first, ahead.second.title, ahead.second.romPath);
            }
            CoverMatches::Games::value_type* entry = nullptr;
            if (place < last.size() && last[place]->first == stored.id) {
                entry = last[place];
            } else if (const auto found = known->games.find(stored.id); found != known->games.end()) {
                entry = &*found;
            }
            if (entry && entry->second.title == stored.title && entry->second.romPath == stored.romPath) {
                earlier = &entry->second;
                asked(*entry);
            }
        }
        if (earlier) {
            images.clear();
            for (uint32_t place : earlier->pictures) images.push_back(&(*ownerCovers->images)[place]);
        } else {
            matchCoverImages(stored.title, stored.romPath, *ownerCovers, lists);
            if (known) {
                auto& entry = *known->games.try_emplace(stored.id).first;
                CoverMatches::Found& found = entry.second;
                found.title = stored.title;
                found.romPath = stored.romPath;
                found.pictures.clear();
                for (const CoverImage* image : images) {
                    found.pictures.push_back(static_cast<uint32_t>(image - ownerCovers->images->data()));
                }
                asked(entry);
            }
        }
        // Most offers are pictures the game holds already: nothing to write then.
        const std::vector<std::string>& options = stored.coverImageOptions;
        if (std::all_of(images.begin(), images.end(), [&](const CoverImage* image) {
                return std::find(options.begin(), options.end(), image->path) != options.end();
            })) {
            continue;
        }
        Game game = stored;
        const size_t before = game.coverImageOptions.size();
        for (const CoverImage* image : images) game.coverImageOptions.push_back(image->path);
        game.normalizeCoverOptions();
        if (game.coverImageOptions.size() <= before) continue;
        result.coversLinked += static_cast<int32_t>(game.coverImageOptions.size() - before);
        store.upsertGame(std::move(game));
    }
    // Games gone from the library, or from the emulator, are forgotten (in an unchanged library
    // every game was asked for, and nothing needs looking at).
    for (auto& [emulatorKey, matches] : memory.coverMatches) {
        if (matches.order.size() != matches.games.size()) {
            std::erase_if(matches.games, [&](const auto& entry) { return entry.second.pass != pass; });
        }
        // Only entries this pass asked for are in its order, and none of them was erased.
        std::swap(matches.lastOrder, matches.order);
        matches.order.clear();
    }
}

void runClosingChecks(Store& store, ScanContext& context, const std::vector<GameFolder>& gameFolders,
                      const std::map<std::string, CoverIndex>& covers, ScanResult& result) {
    TimeSplit::Share share("closing checks");
    settleLinkedLeftovers(store, context, result);
    collapseTrackFiles(store, context, result);
    removeOutsideAndMissing(store, context, gameFolders, result);
    ScanMemory& memory = scanMemory();
    linkCoverImages(store, covers, result, memory, context.coverLists);
    // Unless the library changed since, linking would find nothing to link.
    if (memory.discsLinkedIn != &store || memory.discsLinkedAt != store.changeCounter) {
        result.discSetsLinked = discsets::autoLinkSets();
        memory.discsLinkedIn = &store;
        memory.discsLinkedAt = store.changeCounter;
    }
    result.added = context.added;
    result.updated = context.updated;
    result.skippedBlocked = context.skippedBlocked;
    result.skippedNotUtf8 = static_cast<int32_t>(context.notUtf8Paths.size());
}

}  // namespace qn::scanner
