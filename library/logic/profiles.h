#pragma once
// The rows of the library sidebar ("profiles"): Recent, All, PC Games, the emulators outside link
// groups, the link groups and the collections, in the order the user gave them
// ("LibraryProfiles.Order"), and the Recent row's two settings. Nothing is cached: every call reads
// the store, the collections and the settings afresh; every change writes the whole order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/model/store.h"

namespace qn {

namespace profiles {

// kind is a Section value from 0 (Recent) to 5 (Collection); id is empty for the fixed rows.
struct Key {
    int32_t kind = 0;
    std::string id;
};

inline constexpr int32_t kRecent = 0;
inline constexpr int32_t kAll = 1;
inline constexpr int32_t kPcGames = 2;
inline constexpr int32_t kEmulator = 3;
inline constexpr int32_t kGroup = 4;
inline constexpr int32_t kCollection = 5;

// "recent", "all", "pcGames", "emulator:<id>", "group:<id>", "collection:<id>" (ids lower-cased);
// "" for a kind outside 0..5. The identity of a row wherever one is stored or used as a widget id.
std::string keyString(const Key& key);
// Same kind and ids equal ignoring case.
bool sameKey(const Key& a, const Key& b);

// The string elements of "LibraryProfiles.Order", in order.
std::vector<std::string> loadOrder();
// Every row: the saved order, with rows that have no saved place next to their neighbour in the
// default order. The caller holds the store lock.
std::vector<Key> orderedProfiles(Store& store) QN_REQUIRES(store.mutex);
// orderedProfiles without Recent while it is hidden: the sidebar's rows.
std::vector<Key> visibleProfiles(Store& store) QN_REQUIRES(store.mutex);
// Moves key to just after anchor (to the front without one, or when the anchor is not listed) and
// saves. ordered: the current orderedProfiles.
void placeAfter(const Key& key, const std::optional<Key>& anchor, const std::vector<Key>& ordered);
// Moves the row at from of the shown list to to and saves; rows of full that are not shown keep
// their places. Out-of-range or equal indexes change nothing.
void moveProfile(const std::vector<Key>& shown, const std::vector<Key>& full, int32_t from, int32_t to);

bool recentHidden();
void setRecentHidden(bool hidden);
// How many games Recent shows: 1 to 500, 20 when unset.
int recentLimit();
void setRecentLimit(int limit);

}  // namespace profiles
}  // namespace qn
