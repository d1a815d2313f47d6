/*
 * Finds copies in three passes under the store lock. First, each emulator gets its games folders
 * as path prefixes in priority order. Next, each game is placed in one folder and reduced to its
 * entry, the first path component below that folder. Last, the placed games are sorted so that
 * equal emulator and entry stand together, and a run that spans two or more folders becomes a
 * group in the result.
 */
#include "library/ui/folder_copies.h"

#include <algorithm>
#include <unordered_map>

#include "foundation/contracts.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/logic/lower_key.h"
#include "library/model/model_tables.h"
#include "library/model/store.h"

namespace qn {
namespace {

// A games folder's key as a prefix of the keys of the paths inside it.
std::string folderPrefix(const std::string& folderPath) {
    std::string key = pathKey(folderPath);
    // An empty key stays empty; with a slash added it would become "/" and match every absolute
    // path.
    if (key.empty()) return key;
    // The closing slash stops "/d/Games" from matching "/d/Games2/Zelda.sfc".
    if (key.back() != '/') key += '/';
    return key;
}

}  // namespace

FolderCopies findFolderCopies(Store& store) QN_REQUIRES(store.mutex) {
    QN_ASSERT(store.mutex.heldByThisThread(), "caller holds the store lock");
    std::vector<const GameFolder*> gamesFolders;
    for (const GameFolder& folder : store.folders) {
        if (folderPurposeFromString(folder.folderPurpose) == FolderPurpose::Games) gamesFolders.push_back(&folder);
    }
    // A folder's place in this order becomes its folderIndex, so folders for other purposes are
    // left out beforehand and do not shift it. Equal sortOrder values keep store order.
    std::stable_sort(gamesFolders.begin(), gamesFolders.end(),
                     [](const GameFolder* a, const GameFolder* b) { return a->sortOrder < b->sortOrder; });

    // Lower-cased emulator id -> its games folders' prefixes in priority order.
    std::unordered_map<std::string, std::vector<std::string>> prefixesByEmulator;
    for (const GameFolder* folder : gamesFolders) {
        prefixesByEmulator[toLower(folder->emulatorID)].push_back(folderPrefix(folder->folderPath));
    }

    // Each placed game with its emulator (lower-cased id) and entry name; sorted by those two, a
    // group's games stand together in store order.
    struct Placed {
        // Points at the key in prefixesByEmulator, which stays valid because nothing is added to
        // the map after this.
        const std::string* emulator;
        std::string entry;
        const Game* game;
        int32_t folderIndex;
    };
    std::vector<Placed> placed;
    LowerIds lowerOf;
    for (const Game& game : store.games) {
        if (game.emulatorIDString.empty()) continue;
        const auto prefixes = prefixesByEmulator.find(lowerOf(game.emulatorIDString));
        if (prefixes == prefixesByEmulator.end() || prefixes->second.size() < 2) continue;

        const std::string key = pathKey(game.romPath);
        int best = -1;
        size_t bestLength = 0;
        // The longest matching prefix wins: "/d/Games/PSX/Ridge.chd" fits "/d/Games/" (9) and
        // "/d/Games/PSX/" (13), so it goes to the second. Between equal prefixes the first stays,
        // so a folder listed twice makes no copies.
        for (size_t i = 0; i < prefixes->second.size(); ++i) {
            const std::string& prefix = prefixes->second[i];
            if (prefix.empty() || !startsWith(key, prefix)) continue;
            if (best < 0 || prefix.size() > bestLength) {
                best = static_cast<int>(i);
                bestLength = prefix.size();
            }
        }
        if (best < 0) continue;
        // The search starts behind the prefix: "/d/Games/Zelda/disc1.cue" gives the entry "Zelda",
        // shared by all discs in that folder. With no further slash, the rest of the key is the
        // entry.
        const size_t slash = key.find('/', bestLength);
        placed.push_back({&prefixes->first, key.substr(bestLength, slash == std::string::npos ? slash : slash - bestLength),
                          &game, best});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        if (*a.emulator != *b.emulator) return *a.emulator < *b.emulator;
        return a.entry < b.entry;
    });

    FolderCopies copies;
    for (size_t begin = 0; begin < placed.size();) {
        size_t end = begin + 1;
        bool severalFolders = false;
        while (end < placed.size() && *placed[end].emulator == *placed[begin].emulator &&
               placed[end].entry == placed[begin].entry) {
            // Comparing with the run's first game is enough: if no index differs from it, all of
            // them are equal.
            severalFolders = severalFolders || placed[end].folderIndex != placed[begin].folderIndex;
            ++end;
        }
        if (severalFolders) {
            std::vector<FolderCopy> group;
            for (size_t i = begin; i < end; ++i) group.push_back({placed[i].game->id, placed[i].folderIndex});
            std::stable_sort(group.begin(), group.end(),
                             [](const FolderCopy& a, const FolderCopy& b) { return a.folderIndex < b.folderIndex; });
            for (const FolderCopy& copy : group) copies[copy.gameId] = group;
        }
        begin = end;
    }
    return copies;
}

}  // namespace qn
