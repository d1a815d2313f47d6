#include "library/scan/scan_checks.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "foundation/log.h"
#include "foundation/missing_drive.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "foundation/time_split.h"
#include "library/scan/disc_sets.h"
#include "library/scan/folder_listing.h"
#include "library/scan/game_recognition.h"
#include "library/scan/lookahead.h"
#include "library/scan/scan_cancel.h"
#include "library/scan/scan_memory.h"
#include "library/scan/sidecar_files.h"

namespace qn::scanner {
namespace {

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

// Games whose file is now an extra track or data file of a sheet beside it.
class ExtraTracks {
public:
    explicit ExtraTracks(ScanContext& context) : context_(context) {}

    bool isExtraTrack(const Game& game) {
        if (game.rommImported == true) return false;
        // Games come in runs of one file type: the last extension's answer is kept.
        if (std::string extension = fileExtension(game.romPath); extension != lastExtension_ || lastExtension_.empty()) {
            lastIsTrack_ = trackExtensions().count(extension) > 0;
            lastExtension_ = std::move(extension);
        }
        if (!lastIsTrack_) return false;
        const std::string name = fileName(game.romPath);
        if (const std::optional<bool> byName = sidecarByName(name)) return *byName;
        // The sheets beside it decide; each folder is listed once per pass.
        const std::string folder = parentPath(normalizePath(game.romPath));
        const std::string folderKey = pathKey(folder);
        auto files = context_.folderFiles.find(folderKey);
        if (files == context_.folderFiles.end()) {
            // An unreadable folder lists nothing, so no game of it is taken for a track file.
            const auto listing = readDirectory(folder);
            files = context_.folderFiles
                        .emplace(folderKey, siblingSheets(folder, listing ? visibleFileNames(*listing)
                                                                          : std::vector<std::string>{}))
                        .first;
        }
        return isSidecarFile(name, files->second);
    }

private:
    ScanContext& context_;
    std::string lastExtension_;
    bool lastIsTrack_ = false;
};

// Games outside every game folder of their emulator and its group, and games whose file is gone
// from a folder that is there.
class MissingGames {
public:
    enum class Verdict { Keep, Outside, Missing };

    MissingGames(Store& store, const ScanContext& context, const std::vector<GameFolder>& gameFolders)
        : context_(context) {
        for (const GameFolder& folder : gameFolders) {
            const std::string key = pathKey(folder.folderPath);
            // A folder that could not be read, or the empty mount point of a volume that is not
            // mounted, says nothing about whether its games are there.
            const bool available = dirExists(folder.folderPath) && !context.unreadableFolders.count(key) &&
                                   missingDrive(folder.folderPath).empty();
            const std::string emulatorKey = toLower(folder.emulatorID);
            foldersOf_[emulatorKey].push_back({key, available});
            if (const auto group = context.linkGroupOf.find(emulatorKey); group != context.linkGroupOf.end()) {
                foldersOfGroup_[group->second].push_back(key);
            }
        }
        for (const Emulator& emulator : store.emulators) knownEmulators_.insert(toLower(emulator.id));
    }

    Verdict check(size_t place, const Game& game) {
        if (game.emulatorIDString.empty() || !game.librarySourceID.empty() || game.rommImported == true) {
            return Verdict::Keep;
        }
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
        if (facts.known && !inOwnFolder && !(facts.groupFolders && insideAny(key, *facts.groupFolders))) {
            log("Scan: removing game outside every game folder title=" + game.title + " path=" + path);
            return Verdict::Outside;
        }
        // A path some folder offered in this pass is there: no need to ask the disk again.
        const bool produced =
            entry != kNone ? context_.paths[entry].firstProducer != kNoProducer : context_.produced(key);
        if (produced || pathExists(path)) return Verdict::Keep;
        if (insideAny(key, context_.unreadableFolders) || !missingDrive(path).empty()) return Verdict::Keep;
        const bool remove = inOwnFolder ? std::any_of(folders.begin(), folders.end(),
                                                      [&](const FolderState& f) {
                                                          return f.available && isPathInside(key, f.key);
                                                      })
                                        : someAncestorExists(path);
        if (!remove) return Verdict::Keep;
        log("Scan: removing missing game title=" + game.title + " path=" + path);
        return Verdict::Missing;
    }

private:
    struct FolderState {
        std::string key;
        bool available = false;  // there, readable and on a mounted volume when the checks began
    };
    // What the check needs to know of a game's emulator, looked up once per run of games of one
    // emulator: its game folders, whether it exists, and its link group's folders.
    struct Owner {
        std::string id;
        const std::vector<FolderState>* folders = nullptr;
        bool known = false;
        const std::vector<std::string>* groupFolders = nullptr;
    };

    const Owner& ownerOf(const std::string& emulatorId) {
        static const std::vector<FolderState> noFolders;
        if (!owner_.id.empty() && emulatorId == owner_.id) return owner_;
        owner_ = Owner{emulatorId, &noFolders};
        const std::string emulatorKey = toLower(emulatorId);
        if (const auto own = foldersOf_.find(emulatorKey); own != foldersOf_.end()) owner_.folders = &own->second;
        owner_.known = knownEmulators_.count(emulatorKey) > 0;
        if (const auto group = context_.linkGroupOf.find(emulatorKey); group != context_.linkGroupOf.end()) {
            if (const auto folders = foldersOfGroup_.find(group->second); folders != foldersOfGroup_.end()) {
                owner_.groupFolders = &folders->second;
            }
        }
        return owner_;
    }

    // The path entry of the game when indexing found its romPath in normal form and the entry
    // still holds the game: then the romPath is its own key and the entry needs no lookup.
    PathIndex::Id indexedEntryOf(size_t place, const Game& game) const {
        if (place >= context_.normalPathOfGame.size()) return kNone;
        const PathIndex::Id id = context_.normalPathOfGame[place];
        if (id == kNone || context_.paths.gameId(id) != game.id || context_.paths.key(id) != game.romPath) return kNone;
        return id;
    }

    const ScanContext& context_;
    std::map<std::string, std::vector<FolderState>> foldersOf_;        // lower-cased emulator id
    std::map<std::string, std::vector<std::string>> foldersOfGroup_;  // group id -> path keys
    std::set<std::string> knownEmulators_;
    Owner owner_;
};

// What a game's texts alone decide: the pictures of its emulator's cover folders that fit it and
// the disc number its names carry. Taken from what the last scan remembered while the game's
// texts and its emulator's pictures are as they were then, from the walk for a game it added, and
// worked out afresh otherwise. The answers of this pass become the memory for the next.
class Answers {
public:
    Answers(Store& store, const ScanMemory& remembered, const ScanContext& context,
            const std::map<std::string, CoverIndex>& covers)
        : remembered_(remembered), rememberedGames_(remembered), context_(context) {
        // This pass's picture lists: each emulator's as the cover folders have them now, and which
        // remembered list is the same one.
        for (const auto& [emulatorKey, index] : covers) {
            if (!index.images || index.images->empty()) continue;
            RememberedPictures list{emulatorKey, {}};
            list.pictures.reserve(index.images->size());
            for (const CoverImage& image : *index.images) list.pictures.emplace_back(image.path, image.order);
            pictureListOf_[emulatorKey] = {static_cast<uint32_t>(memory_.pictureLists.size()), &index};
            memory_.pictureLists.push_back(std::move(list));
        }
        sameListAs_.assign(remembered.pictureLists.size(), kUnknown);
        for (size_t old = 0; old < remembered.pictureLists.size(); ++old) {
            const auto now = pictureListOf_.find(remembered.pictureLists[old].emulatorKey);
            if (now != pictureListOf_.end() && memory_.pictureLists[now->second.number] == remembered.pictureLists[old]) {
                sameListAs_[old] = now->second.number;
            }
        }
        for (const Emulator& emulator : store.emulators) {
            if (emulator.autoLinkMultiDiscGames) discs_[toLower(emulator.id)];
        }
        memory_.games.reserve(std::max(remembered.games.size(), store.games.size()));
        memory_.pictures.reserve(remembered.pictures.size());
    }

    // The pictures that fit the game (into `pictures`, best first) and, for the game of an
    // emulator that links multi-disc sets, its disc among those the pass gathers.
    void answer(size_t place, const Game& game, CoverMatchLists& lists) {
        std::vector<const CoverImage*>& pictures = lists.images;
        pictures.clear();
        const Owner& owner = ownerOf(game.emulatorIDString);
        if (!owner.pictures && !owner.discs) return;
        RememberedGame found;
        bool workedOut = false;
        found.texts = answerTextsHash(game, owner.key);
        const RememberedGame* before = rememberedGames_.find(found.texts);
        if (owner.pictures) {
            found.pictureList = owner.pictureList;
            found.picturesAt = static_cast<uint32_t>(memory_.pictures.size());
            const std::vector<CoverImage>& images = *owner.pictures->images;
            if (const uint32_t* places = knownPictures(place, before, found, owner)) {
                for (uint32_t k = 0; k < found.pictureCount; ++k) pictures.push_back(&images[places[k]]);
            } else {
                matchCoverImages(game.title, game.romPath, *owner.pictures, lists);
                found.pictureCount = static_cast<uint32_t>(pictures.size());
                workedOut = true;
            }
            for (const CoverImage* image : pictures) memory_.pictures.push_back(static_cast<uint32_t>(image - images.data()));
        }
        if (before && before->discKnown) {
            found.discKnown = true;
            found.namesDisc = before->namesDisc;
            found.disc = before->disc;
        } else if (owner.discs) {
            const std::optional<int32_t> number = discsets::discNumber(game);
            found.discKnown = true;
            found.namesDisc = number.has_value();
            found.disc = number.value_or(0);
            workedOut = true;
        }
        ++(workedOut ? workedOut_ : rememberedCount_);
        if (owner.discs && found.namesDisc) {
            discsets::noteDisc(*owner.discs, game, found.disc);
            gathered_.push_back({game.id, found.texts, found.disc});
        }
        memory_.games.push_back(found);
    }

    // Links the multi-disc sets the gathered discs make, unless the last scan gathered the same
    // discs, in the same sets, and found nothing to link: linking again would find nothing either.
    int32_t linkDiscSets(Store& store) QN_REQUIRES(store.mutex) {
        const uint64_t gathered = discsFingerprint(store);
        int32_t linked = 0;
        if (gathered != remembered_.settledDiscs || remembered_.settledDiscs == 0) {
            linked = discsets::linkDiscs(store, discs_);
        }
        // Once linked, the discs are settled as they are now (linking what it linked finds nothing).
        memory_.settledDiscs = linked > 0 ? discsFingerprint(store) : gathered;
        return linked;
    }

    // What the pass worked out, to be remembered.
    ScanMemory& memory() { return memory_; }
    // How many games' answers were taken whole from what was known, and for how many something
    // was worked out.
    int32_t remembered() const { return rememberedCount_; }
    int32_t workedOut() const { return workedOut_; }

private:
    struct Owner {
        std::string id;
        std::string key;                        // lower-cased id
        const CoverIndex* pictures = nullptr;   // none when the emulator has no cover pictures
        uint32_t pictureList = kUnknown;        // its list in this pass's memory
        discsets::EmulatorDiscs* discs = nullptr;  // when it links multi-disc sets
    };

    const Owner& ownerOf(const std::string& emulatorId) {
        if (!owner_.id.empty() && owner_.id == emulatorId) return owner_;
        owner_ = Owner{emulatorId, toLower(emulatorId)};
        if (const auto list = pictureListOf_.find(owner_.key); list != pictureListOf_.end()) {
            owner_.pictureList = list->second.number;
            owner_.pictures = list->second.index;
        }
        if (const auto discs = discs_.find(owner_.key); discs != discs_.end()) owner_.discs = &discs->second;
        return owner_;
    }

    // The places of the game's pictures when they are known already: remembered by the last scan
    // against the same pictures, or given by the walk that added the game. Sets the count.
    const uint32_t* knownPictures(size_t place, const RememberedGame* before, RememberedGame& found,
                                  const Owner& owner) {
        if (before && before->pictureList != kUnknown && sameListAs_[before->pictureList] == owner.pictureList) {
            found.pictureCount = before->pictureCount;
            return remembered_.pictures.data() + before->picturesAt;
        }
        if (place < context_.coversOfNewGames.size()) {
            const ScanContext::NewGameCovers& added = context_.coversOfNewGames[place];
            if (added.texts == found.texts && added.texts != 0) {
                found.pictureCount = added.count;
                return context_.newGamePictures.data() + added.at;
            }
        }
        return nullptr;
    }

    // A hash of the gathered discs: each one's id, texts, number and set as the store has it now.
    uint64_t discsFingerprint(Store& store) const QN_REQUIRES(store.mutex) {
        uint64_t hash = 0;
        for (const GatheredDisc& disc : gathered_) {
            char facts[20];
            std::memcpy(facts, &hash, 8);
            std::memcpy(facts + 8, &disc.texts, 8);
            std::memcpy(facts + 16, &disc.number, 4);
            const Game* game = store.findGame(disc.gameId);
            hash = stableHash({std::string_view(facts, sizeof facts), disc.gameId,
                               game ? std::string_view(game->discGroupIDString) : std::string_view("\1gone")});
        }
        return hash;
    }

    struct GatheredDisc {
        std::string gameId;
        uint64_t texts = 0;
        int32_t number = 0;
    };
    struct ListOf {
        uint32_t number = kUnknown;
        const CoverIndex* index = nullptr;
    };
    const ScanMemory& remembered_;
    RememberedGames rememberedGames_;
    const ScanContext& context_;
    ScanMemory memory_;
    std::map<std::string, ListOf> pictureListOf_;  // lower-cased emulator id
    std::vector<uint32_t> sameListAs_;             // per remembered list, this pass's equal one
    std::map<std::string, discsets::EmulatorDiscs> discs_;  // lower-cased id of each auto-linking emulator
    std::vector<GatheredDisc> gathered_;
    int32_t rememberedCount_ = 0;
    int32_t workedOut_ = 0;
    Owner owner_;
};

// Offers the game the pictures that fit it; most are pictures it holds already, and then nothing
// is written.
void linkCovers(Store& store, const Game& stored, const std::vector<const CoverImage*>& pictures,
                ScanResult& result) {
    const std::vector<std::string>& options = stored.coverImageOptions;
    if (std::all_of(pictures.begin(), pictures.end(), [&](const CoverImage* image) {
            return std::find(options.begin(), options.end(), image->path) != options.end();
        })) {
        return;
    }
    Game game = stored;
    const size_t before = game.coverImageOptions.size();
    for (const CoverImage* image : pictures) game.coverImageOptions.push_back(image->path);
    game.normalizeCoverOptions();
    if (game.coverImageOptions.size() <= before) return;
    result.coversLinked += static_cast<int32_t>(game.coverImageOptions.size() - before);
    store.upsertGame(std::move(game));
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

void runClosingChecks(Store& store, ScanContext& context, const std::vector<GameFolder>& gameFolders,
                      const std::map<std::string, CoverIndex>& covers, ScanResult& result, PassFacts& facts) {
    TimeSplit::Share share("closing checks");
    settleLinkedLeftovers(store, context, result);

    // One pass over the library: a game taken out by one check is not looked at by the next, and
    // the games are removed after the pass. Cover pictures are written as the pass goes: an
    // upsert of a stored game replaces it in place.
    const ScanMemory& remembered = rememberedByLibrary(store);
    ExtraTracks tracks(context);
    MissingGames missing(store, context, gameFolders);
    Answers answers(store, remembered, context, covers);
    std::vector<std::string> collapsed;
    std::vector<std::string> removed;
    CoverMatchLists& lists = context.coverLists;
    visitAhead(
        store.games.size(),
        // Both run inside visitAhead, where the analysis cannot carry the lock in.
        [&](size_t place) {
            store.mutex.assertHeld();
            stopIfCancelled();  // a missing file is asked of the disk, which may be slow
            const Game& game = store.games[place];
            if (tracks.isExtraTrack(game)) {
                collapsed.push_back(game.id);
                return;
            }
            if (missing.check(place, game) != MissingGames::Verdict::Keep) {
                removed.push_back(game.id);
                return;
            }
            if (game.emulatorIDString.empty()) return;
            answers.answer(place, game, lists);
            if (!lists.images.empty()) linkCovers(store, game, lists.images, result);
        },
        [&](size_t place) {
            store.mutex.assertHeld();
            const Game& game = store.games[place];
            prefetchTexts(game.id, game.title, game.romPath);
        });
    std::vector<std::string> gone = std::move(collapsed);
    result.removedNested += static_cast<int32_t>(gone.size());
    result.removedMissing = static_cast<int32_t>(removed.size());
    gone.insert(gone.end(), std::make_move_iterator(removed.begin()), std::make_move_iterator(removed.end()));
    store.deleteGames(gone);

    // After all removals and cover links, as linking copies a set's cover to its discs.
    result.discSetsLinked = answers.linkDiscSets(store);
    facts.answersRemembered = answers.remembered();
    facts.answersWorkedOut = answers.workedOut();
    if (!answers.memory().sameAnswers(remembered)) saveWithLibrary(store, std::move(answers.memory()));

    result.added = context.added;
    result.updated = context.updated;
    result.skippedBlocked = context.skippedBlocked;
    result.skippedNotUtf8 = static_cast<int32_t>(context.notUtf8Paths.size());
}

}  // namespace qn::scanner
