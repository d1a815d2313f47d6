// Lookups and views of the store's lists, under the caller's lock.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "foundation/contracts.h"
#include "foundation/text.h"
#include "library/model/store.h"
#include "library/model/store_internals.h"
#include "platform/memory.h"

namespace qn {

Emulator* Store::findEmulator(const std::string& id) {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    if (id.empty()) return nullptr;
    return in_->emulatorIndex.lookup(emulators, id);
}

void Store::indexGames() {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    if (!in_->gameIndex.matches(games)) in_->gameIndex.rebuild(games);
}

Game* Store::findGame(const std::string& id) {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    return in_->gameIndex.lookup(games, id);
}

int Store::nextGameSortOrder() const {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    int32_t largest = -1;
    for (const auto& game : games) largest = std::max(largest, game.sortOrder);
    return largest == std::numeric_limits<int32_t>::max() ? largest : largest + 1;
}

void Store::reserveGames(size_t more) {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    const size_t wanted = games.size() + more;
    if (wanted <= games.capacity()) return;
    // Speed: a first scan of 82,500 games fills 61 MB of list, which in small pages costs 15,000
    // page faults (scan_bench, first scan: about a fifth of its own work besides SQLite's). The
    // room is advised before the games move into it, so that all of it can take large pages.
    std::vector<Game> room;
    room.reserve(wanted);
    platform::adviseLargePages(room.data(), room.capacity() * sizeof(Game));
    for (Game& game : games) room.push_back(std::move(game));
    const bool indexed = in_->gameIndex.matches(games);
    games.swap(room);
    // The games keep their places, so the index stays right.
    if (indexed) {
        in_->gameIndex.followMove(games);
        in_->gameIndex.reserve(wanted);
    }
}

std::vector<GameFolder*> Store::foldersOf(const std::string& emulatorId) {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    std::vector<GameFolder*> list;
    for (auto& folder : folders) {
        if (equalsIgnoreCase(folder.emulatorID, emulatorId)) list.push_back(&folder);
    }
    std::stable_sort(list.begin(), list.end(), [](const GameFolder* a, const GameFolder* b) {
        if (a->sortOrder != b->sortOrder) return a->sortOrder < b->sortOrder;
        return a->dateAdded < b->dateAdded;
    });
    return list;
}

std::vector<Emulator*> Store::sortedEmulators() {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    std::vector<Emulator*> list;
    list.reserve(emulators.size());
    for (auto& emulator : emulators) list.push_back(&emulator);
    std::stable_sort(list.begin(), list.end(), [](const Emulator* a, const Emulator* b) {
        if (a->sortOrder != b->sortOrder) return a->sortOrder < b->sortOrder;
        return naturalCompare(a->name, b->name) < 0;
    });
    return list;
}

std::optional<std::vector<std::string>> Store::gamesChangedSince(uint64_t counter) const {
    QN_ASSERT(mutex.heldByThisThread(), "caller holds the store lock");
    if (counter > changeCounter || counter < in_->journalStart) return std::nullopt;
    const auto& journal = in_->journal;
    const auto first = std::upper_bound(journal.begin(), journal.end(), counter,
                                        [](uint64_t c, const Internals::GameChange& change) { return c < change.counter; });
    // Each step of the counter must have its entry; a step taken some other way leaves a gap.
    if (static_cast<uint64_t>(journal.end() - first) != changeCounter - counter) return std::nullopt;
    std::vector<std::string> ids;
    ids.reserve(static_cast<size_t>(journal.end() - first));
    for (auto it = first; it != journal.end(); ++it) ids.push_back(it->gameId);
    return ids;
}

}  // namespace qn
