#include "library/ui/title_order.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

#include "library/model/game.h"
#include "library/scan/title_sort.h"

namespace qn {
namespace {

// Everything of a game that its sort key is made of.
struct KeyInputs {
    std::string title;
    std::string libraryDisplayName;
    std::string romPath;
    std::optional<bool> ignoresRomanNumeralsInSort;
    std::string discGroupIDString;
    std::optional<int32_t> discGroupOrder;
    int32_t sortOrder = 0;
    double dateAdded = 0.0;

    explicit KeyInputs(const Game& g)
        : title(g.title),
          libraryDisplayName(g.libraryDisplayName),
          romPath(g.romPath),
          ignoresRomanNumeralsInSort(g.ignoresRomanNumeralsInSort),
          discGroupIDString(g.discGroupIDString),
          discGroupOrder(g.discGroupOrder),
          sortOrder(g.sortOrder),
          dateAdded(g.dateAdded) {}

    bool matches(const Game& g) const {
        return sortOrder == g.sortOrder && dateAdded == g.dateAdded && title == g.title &&
               libraryDisplayName == g.libraryDisplayName && romPath == g.romPath &&
               ignoresRomanNumeralsInSort == g.ignoresRomanNumeralsInSort &&
               discGroupIDString == g.discGroupIDString && discGroupOrder == g.discGroupOrder;
    }
};

struct Entry {
    KeyInputs inputs;
    titles::TitleSortKey key;
    bool placed = false;  // in the remembered order
    uint64_t rank = 0;    // position in the remembered order while placed; equal for equal keys
    uint64_t seen = 0;    // the last sort that met the game
};

bool before(const Entry* a, const Entry* b) {
    return titles::compareTitles(a->key, b->key);
}

}  // namespace

struct TitleOrder::Cache {
    std::unordered_map<std::string, Entry> entries;  // by game id
    std::vector<Entry*> order;                       // placed entries, sorted
    uint64_t generation = 0;
    // The entries of the last call by game address, valid while the store's version stays.
    uint64_t version = 0;
    std::unordered_map<const Game*, Entry*> byAddress;
};

TitleOrder::TitleOrder() : cache_(std::make_unique<Cache>()) {}

TitleOrder::~TitleOrder() = default;
TitleOrder::TitleOrder(TitleOrder&&) noexcept = default;
TitleOrder& TitleOrder::operator=(TitleOrder&&) noexcept = default;

void TitleOrder::sort(std::vector<const Game*>& games, uint64_t storeVersion) {
    if (!cache_) cache_ = std::make_unique<Cache>();  // moved from
    Cache& c = *cache_;
    const uint64_t generation = ++c.generation;
    const bool sameStore = storeVersion != 0 && storeVersion == c.version;
    if (!sameStore) c.byAddress.clear();
    c.version = storeVersion;

    std::vector<Entry*> entries;
    entries.reserve(games.size());
    std::vector<Entry*> unplaced;
    bool orderShrank = false;
    for (const Game* game : games) {
        Entry* entry = nullptr;
        if (sameStore) {
            if (const auto known = c.byAddress.find(game); known != c.byAddress.end()) entry = known->second;
        }
        if (!entry) {
            auto it = c.entries.find(game->id);
            if (it == c.entries.end()) {
                it = c.entries.emplace(game->id, Entry{KeyInputs(*game), titles::titleSortKey(*game)}).first;
            } else if (!it->second.inputs.matches(*game)) {
                it->second.inputs = KeyInputs(*game);
                it->second.key = titles::titleSortKey(*game);
                if (it->second.placed) orderShrank = true;
                it->second.placed = false;
            }
            entry = &it->second;
            if (storeVersion != 0) c.byAddress[game] = entry;
        }
        // One id twice in a list (never in the store) is sorted like any other pair.
        if (entry->seen != generation && !entry->placed) unplaced.push_back(entry);
        entry->seen = generation;
        entries.push_back(entry);
    }

    // Forget games that no list has held for a while (removed from the library): out of the
    // order first, then out of the map, so the order never points at a freed entry.
    const bool prune = c.entries.size() > 2 * games.size() + 1024;
    if (prune) {
        for (auto& [id, entry] : c.entries) {
            if (entry.seen != generation) entry.placed = false;
        }
        orderShrank = true;
    }
    if (orderShrank) std::erase_if(c.order, [](const Entry* e) { return !e->placed; });
    if (prune) {
        c.byAddress.clear();
        std::erase_if(c.entries, [&](const auto& item) { return item.second.seen != generation; });
    }

    if (unplaced.size() > c.order.size() / 8 + 16) {
        // Many new keys: one sort of everything beats placing them one by one.
        for (Entry* e : unplaced) e->placed = true;
        c.order.insert(c.order.end(), unplaced.begin(), unplaced.end());
        std::stable_sort(c.order.begin(), c.order.end(), before);
    } else {
        for (Entry* e : unplaced) {
            e->placed = true;
            c.order.insert(std::upper_bound(c.order.begin(), c.order.end(), e, before), e);
        }
    }
    // Games that neither goes before the other share a rank, so they keep the order of the list
    // handed in, as a stable sort would.
    for (size_t i = 0; i < c.order.size(); ++i) {
        c.order[i]->rank = i == 0 || before(c.order[i - 1], c.order[i]) ? i : c.order[i - 1]->rank;
    }

    // Ranks are below the order's size: a counting sort by rank, stable for shared ranks.
    std::vector<size_t> start(c.order.size() + 1, 0);
    for (const Entry* e : entries) ++start[e->rank + 1];
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<const Game*> sorted(games.size());
    for (size_t i = 0; i < games.size(); ++i) sorted[start[entries[i]->rank]++] = games[i];
    games = std::move(sorted);
}

}  // namespace qn
