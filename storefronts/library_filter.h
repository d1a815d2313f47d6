#pragma once
// Which storefronts are imported and which of their games the library shows: the store-key sets
// "Storefronts.Enabled", "Storefronts.OnlyInstalled", "Storefronts.OnlyWindows" and the switch
// "Storefronts.MarkUninstalled". Nothing is cached, so a change on the Storefront Manager page is
// seen by the next import and the next frame of the library; any thread.
#include <array>
#include <set>
#include <string>

#include "library/model/model_tables.h"

namespace qn {
struct Game;
}

namespace qn::storefronts {

// The stores in the order imports and the manager page walk them.
inline constexpr std::array<Storefront, 3> allStores{Storefront::Steam, Storefront::Epic, Storefront::GOG};

// The string elements of the array under the key (others skipped, repeats collapsed); any value
// that is not an array gives the fallback, so an empty array is an empty set.
std::set<std::string> readStoreSet(const std::string& settingsKey, const std::set<std::string>& fallback);
// Adds or removes the store's key in the set as read (fallback included) and writes the whole set
// back as an array in byte order of the keys.
void setStoreFlag(const std::string& settingsKey, Storefront store, bool on, const std::set<std::string>& fallback);

bool isEnabled(Storefront store);     // all three unless the user turned some off
bool onlyInstalled(Storefront store);
bool onlyWindows(Storefront store);
bool anyEnabled();
void setEnabled(Storefront store, bool on);
void setOnlyInstalled(Storefront store, bool on);
void setOnlyWindows(Storefront store, bool on);

// The three store-key sets as read once, for walks over many games.
struct LibraryFilter {
    std::set<std::string> enabled;
    std::set<std::string> onlyInstalled;
    std::set<std::string> onlyWindows;

    static LibraryFilter current();
    bool shows(const Game& game) const;
};

// False for a game of a turned-off store, for a game known to be not installed while the store shows
// only installed games, and for a not-installed game whose known platforms lack Windows while the
// store shows only Windows games. Games of no storefront are always shown.
bool isShownInLibrary(const Game& game);
bool markUninstalled();
void setMarkUninstalled(bool on);

}  // namespace qn::storefronts
