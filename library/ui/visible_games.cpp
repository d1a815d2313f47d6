/*
 * Reduces the store's games to the ones worth showing, in two stages. The first keeps storefront
 * and PC games that pass the storefront filter, and emulator games whose emulator exists and that
 * hiddenCopies has not ruled out. The second merges records of one file within a link group,
 * preferring the group's default emulator. Both keep store order, and the result points into
 * store.games, so it is valid only while the lock is held and that vector is unchanged.
 */
#include "library/ui/visible_games.h"

#include <set>
#include <unordered_map>
#include <unordered_set>

#include "foundation/contracts.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/logic/lower_key.h"
#include "library/model/store.h"
#include "library/scan/link_groups.h"
#include "storefronts/library_filter.h"

namespace qn {
namespace {

// The copies that a "Prioritize game folders" emulator does not show: of each copy group, all but
// the highest-priority copy whose file is here (the highest-priority one when none is).
std::unordered_set<std::string> hiddenCopies(Store& store, const FolderCopies& copies,
                                             const std::set<std::string>& prioritized) QN_REQUIRES(store.mutex) {
    std::unordered_set<std::string> hidden;
    if (prioritized.empty()) return hidden;
    // One copy group can turn up under several keys of the map; marking its game ids makes it
    // count once.
    std::unordered_set<std::string> handled;
    for (const auto& [id, list] : copies) {
        if (list.empty() || handled.count(list.front().gameId)) continue;
        for (const FolderCopy& copy : list) handled.insert(copy.gameId);
        const Game* first = store.findGame(list.front().gameId);
        // The first copy's emulator decides for the whole group. Ids are compared in lower case,
        // as prioritized holds them.
        if (!first || !prioritized.count(toLower(first->emulatorIDString))) continue;
        // The list runs from highest priority down, so the front is the fallback and the first
        // existing file wins. With the first file missing and the second present, the second is
        // shown and the first hidden.
        const FolderCopy* shown = &list.front();
        for (const FolderCopy& copy : list) {
            const Game* game = store.findGame(copy.gameId);
            if (game && game->romExists()) {
                shown = &copy;
                break;
            }
        }
        for (const FolderCopy& copy : list) {
            if (copy.gameId != shown->gameId) hidden.insert(copy.gameId);
        }
    }
    return hidden;
}

}  // namespace

std::vector<const Game*> visibleLibraryGames(Store& store, const FolderCopies& copies) QN_REQUIRES(store.mutex) {
    QN_ASSERT(store.mutex.heldByThisThread(), "caller holds the store lock");
    // Games may spell an emulator id in another case than the emulator itself, hence lower case on
    // both sides.
    std::unordered_set<std::string> emulatorIds;  // lower case
    std::set<std::string> prioritized;
    for (const Emulator& emulator : store.emulators) {
        const std::string lower = toLower(emulator.id);
        emulatorIds.insert(lower);
        if (emulator.prioritizeGameFolders) prioritized.insert(lower);
    }
    const std::unordered_set<std::string> hidden = hiddenCopies(store, copies, prioritized);

    LowerIds lowerOf;

    const storefronts::LibraryFilter storefrontFilter = storefronts::LibraryFilter::current();
    std::vector<const Game*> candidates;
    candidates.reserve(store.games.size());
    for (const Game& game : store.games) {
        // An empty emulator id marks a game outside the emulators; only these meet the storefront
        // filter.
        if (game.emulatorIDString.empty()) {
            if (storefrontFilter.shows(game)) candidates.push_back(&game);
        } else if (emulatorIds.count(lowerOf(game.emulatorIDString)) && (hidden.empty() || !hidden.count(game.id))) {
            candidates.push_back(&game);
        }
    }

    // Must outlive the maps below, which hold pointers to its elements.
    const std::vector<links::Group> groups = links::groups(store);
    if (groups.empty()) return candidates;

    // Member id -> its group; the default member's lower-cased id per group.
    std::unordered_map<std::string, const links::Group*> groupOfMember;
    std::unordered_map<const links::Group*, std::string> defaultOf;
    for (const links::Group& group : groups) {
        // emplace keeps the first entry, so an emulator listed in two groups would stay with the
        // earlier one.
        for (const Emulator* member : group.members) groupOfMember.emplace(toLower(member->id), &group);
        if (group.defaultEmulator) defaultOf[&group] = toLower(group.defaultEmulator->id);
    }

    // Duplicate key (group id, "|", path key) -> index of the candidate that holds it.
    std::unordered_map<std::string, size_t> holders;
    // Candidates are marked rather than erased, because holders stores their indices.
    std::vector<bool> dropped(candidates.size(), false);
    for (size_t i = 0; i < candidates.size(); ++i) {
        const Game& game = *candidates[i];
        if (game.emulatorIDString.empty()) continue;
        const std::string& lower = lowerOf(game.emulatorIDString);
        const auto member = groupOfMember.find(lower);
        if (member == groupOfMember.end()) continue;
        const links::Group* group = member->second;
        // The group id in the key keeps one file apart when it belongs to different groups.
        const auto [it, inserted] = holders.emplace(group->id + "|" + pathKey(game.romPath), i);
        if (inserted) {
            continue;
        }
        const auto def = defaultOf.find(group);
        const bool isDefault = def != defaultOf.end() && lower == def->second;
        const bool holderIsDefault = def != defaultOf.end() && lowerOf(candidates[it->second]->emulatorIDString) == def->second;
        // At most one record per key survives. If a non-default record is at index 0 and the
        // default's at index 1, 0 is dropped and 1 becomes the holder; a further duplicate at 2 is
        // then dropped. Without a default, the first record stays.
        if (isDefault && !holderIsDefault) {
            dropped[it->second] = true;
            it->second = i;
        } else {
            dropped[i] = true;
        }
    }

    std::vector<const Game*> result;
    result.reserve(candidates.size());
    // The survivor keeps its own position and doesn't move to that of the record it replaced.
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (!dropped[i]) result.push_back(candidates[i]);
    }
    return result;
}

}  // namespace qn
