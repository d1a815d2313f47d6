/*
 * Builds the sidebar's rows and stores their order as an array of key strings. defaultOrder lists
 * the rows that exist now, orderedProfiles rearranges them by the saved strings, and
 * visibleProfiles drops Recent if it is hidden. placeAfter and moveProfile work on lists the
 * caller got from these, touch only the settings and both end in saveOrder. The functions that
 * read the store need its lock held.
 */
#include "library/logic/profiles.h"

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "foundation/contracts.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "library/logic/collections.h"
#include "library/logic/lower_key.h"
#include "library/model/store.h"
#include "library/scan/link_groups.h"

namespace qn::profiles {
namespace {

constexpr const char* kOrder = "LibraryProfiles.Order";
constexpr const char* kRecentHidden = "LibraryProfiles.RecentHidden";
constexpr const char* kRecentLimit = "LibraryProfiles.RecentLimit";

using nlohmann::json;

bool listed(const std::vector<Key>& list, const Key& key) {
    return std::any_of(list.begin(), list.end(), [&](const Key& k) { return sameKey(k, key); });
}

// Rows that have no saved place come in this order.
std::vector<Key> defaultOrder(Store& store, const std::vector<links::Group>& groups) QN_REQUIRES(store.mutex) {
    std::vector<Key> order{{kRecent, ""}, {kAll, ""}};
    for (const collections::Collection& c : collections::load()) order.push_back({kCollection, c.id});
    order.push_back({kPcGames, ""});

    // Emulators in a group are shown through the group's row, so their ids are collected to leave
    // them out below. Lower-casing both sides makes the match ignore case.
    std::set<std::string> members;
    for (const links::Group& group : groups) {
        for (const Emulator* member : group.members) members.insert(toLower(member->id));
    }
    struct Row {
        Key key;
        std::string name;
    };
    std::vector<Row> rows;
    for (const Emulator& emulator : store.emulators) {
        if (!members.count(toLower(emulator.id))) rows.push_back({{kEmulator, emulator.id}, emulator.name});
    }
    for (const links::Group& group : groups) rows.push_back({{kGroup, group.id}, group.name});
    // Emulators and groups are sorted together by name, with "Emu 2" before "Emu 10". The sort is
    // stable, so equal names keep store order, emulators ahead of groups.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return naturalCompare(a.name, b.name) < 0; });
    for (Row& row : rows) order.push_back(std::move(row.key));
    return order;
}

void saveOrder(const std::vector<Key>& list) {
    json array = json::array();
    // What the new list already covers. With "recent", "emulator:gone", "all" stored and the list
    // All, Recent, the result is "all", "recent", "emulator:gone".
    std::set<std::string> written;
    for (const Key& key : list) {
        std::string text = keyString(key);
        written.insert(text);
        array.push_back(std::move(text));
    }
    // Places of rows that are gone now (a deleted emulator, a collection) are kept for when they
    // come back.
    for (const std::string& stale : loadOrder()) {
        if (!written.count(stale)) array.push_back(stale);
    }
    // Only now, since the loop above still reads the old array.
    Settings::instance().set(kOrder, array);
}

}  // namespace

// Lower-casing the id lets plain string comparison find rows that sameKey treats as equal. The
// fixed rows ignore their id.
std::string keyString(const Key& key) {
    switch (key.kind) {
    case kRecent: return "recent";
    case kAll: return "all";
    case kPcGames: return "pcGames";
    case kEmulator: return "emulator:" + toLower(key.id);
    case kGroup: return "group:" + toLower(key.id);
    case kCollection: return "collection:" + toLower(key.id);
    default: return {};
    }
}

bool sameKey(const Key& a, const Key& b) {
    // Ids are compared for the fixed rows too, so those must keep their empty id to match.
    return a.kind == b.kind && (a.id == b.id || equalsIgnoreCase(a.id, b.id));
}

std::vector<std::string> loadOrder() {
    return collections::readStringArray(Settings::instance().get(kOrder));
}

std::vector<Key> orderedProfiles(Store& store) QN_REQUIRES(store.mutex) {
    QN_ASSERT(store.mutex.heldByThisThread(), "caller holds the store lock");
    const std::vector<links::Group> groups = links::groups(store);
    const std::vector<Key> order = defaultOrder(store, groups);
    const std::vector<std::string> saved = loadOrder();
    if (saved.empty()) return order;

    std::map<std::string, size_t> savedPosition;
    // emplace keeps the first position when a string was saved twice.
    for (size_t i = 0; i < saved.size(); ++i) savedPosition.emplace(saved[i], i);

    struct Placed {
        size_t position;
        // Points into order, which stays unchanged until the function returns.
        const Key* key;
    };
    std::vector<Placed> placed;
    for (const Key& key : order) {
        std::optional<size_t> position;
        if (const auto it = savedPosition.find(keyString(key)); it != savedPosition.end()) {
            position = it->second;
        } else if (key.kind == kGroup) {
            // A group that was never placed itself takes the place of its earliest placed member.
            for (const links::Group& group : groups) {
                if (group.id != key.id) continue;
                // The smallest position wins: with members saved at 5 and 2, the group is placed
                // at 2.
                for (const Emulator* member : group.members) {
                    const auto m = savedPosition.find(keyString({kEmulator, member->id}));
                    if (m != savedPosition.end() && (!position || m->second < *position)) position = m->second;
                }
                break;
            }
        }
        if (position) placed.push_back({*position, &key});
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.position < b.position; });

    std::vector<Key> result;
    for (const Placed& p : placed) result.push_back(*p.key);
    // The other rows go right after their nearest placed predecessor of the default order.
    for (size_t i = 0; i < order.size(); ++i) {
        if (listed(result, order[i])) continue;
        // Taken anew for each row, because insert can invalidate iterators.
        auto at = result.begin();
        // Rows are handled in default order, so the row just before this one is already in the
        // result and ends the search at once; only the first row can land at the front. Saved
        // "all", "emulator:b", "recent" with a new emulator A: PC Games goes after All, then A
        // after PC Games, giving all, pcGames, a, b, recent.
        for (size_t j = i; j-- > 0;) {
            const auto it = std::find_if(result.begin(), result.end(),
                                         [&](const Key& k) { return sameKey(k, order[j]); });
            if (it != result.end()) {
                at = it + 1;
                break;
            }
        }
        result.insert(at, order[i]);
    }
    return result;
}

std::vector<Key> visibleProfiles(Store& store) QN_REQUIRES(store.mutex) {
    std::vector<Key> rows = orderedProfiles(store);
    if (recentHidden()) std::erase_if(rows, [](const Key& k) { return k.kind == kRecent; });
    return rows;
}

void placeAfter(const Key& key, const std::optional<Key>& anchor, const std::vector<Key>& ordered) {
    // The key is taken out first, so it is not listed twice. If it is its own anchor, the anchor
    // is not found and the key goes to the front.
    std::vector<Key> list;
    for (const Key& k : ordered) {
        if (!sameKey(k, key)) list.push_back(k);
    }
    auto at = list.begin();
    if (anchor) {
        const auto it = std::find_if(list.begin(), list.end(), [&](const Key& k) { return sameKey(k, *anchor); });
        if (it != list.end()) at = it + 1;
    }
    list.insert(at, key);
    saveOrder(list);
}

void moveProfile(const std::vector<Key>& shown, const std::vector<Key>& full, int32_t from, int32_t to) {
    const auto n = static_cast<int64_t>(shown.size());
    if (from < 0 || to < 0 || from >= n || to >= n || from == to) return;
    std::vector<Key> moved = shown;
    Key key = moved[from];
    moved.erase(moved.begin() + from);
    // to is the index the row has afterwards: X Y Z W with 0 to 2 becomes Y Z X W.
    moved.insert(moved.begin() + to, std::move(key));

    std::vector<Key> list;
    size_t next = 0;
    for (const Key& k : full) {
        // Each slot of full that held a shown row takes the next row of the new order; other rows
        // stay put. This needs every shown row to be in full, otherwise the last moved rows find
        // no slot.
        if (next < moved.size() && listed(shown, k)) {
            list.push_back(moved[next++]);
        } else {
            list.push_back(k);
        }
    }
    saveOrder(list);
}

bool recentHidden() {
    return Settings::instance().getBool(kRecentHidden, false);
}

void setRecentHidden(bool hidden) {
    Settings::instance().set(kRecentHidden, hidden);
}

int recentLimit() {
    const int32_t stored = Settings::instance().getInt(kRecentLimit, 0);
    // Zero and negative values count as unset, so -3 reads as 20, not 1.
    if (stored <= 0) return 20;
    return std::min(stored, 500);
}

void setRecentLimit(int limit) {
    // A limit of 0 is stored as 1, so this cannot bring back the unset state.
    Settings::instance().set(kRecentLimit, std::clamp(limit, 1, 500));
}

}  // namespace qn::profiles
