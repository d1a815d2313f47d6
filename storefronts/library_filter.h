#pragma once
// Which storefronts are imported and which of their games the library shows: the store-key sets
// "Storefronts.Enabled", "Storefronts.OnlyInstalled", "Storefronts.OnlyWindows" and the switch
// "Storefronts.MarkUninstalled". Nothing is cached; any thread.
#include <set>
#include <string>

#include "library/model/model_tables.h"

namespace qn {
struct Game;
}

namespace qn::storefronts {

// The string elements of the array under the key; any other value gives the fallback.
std::set<std::string> readStoreSet(const std::string& settingsKey, const std::set<std::string>& fallback);
bool isEnabled(Storefront store);     // all three unless the user turned some off
bool onlyInstalled(Storefront store);
bool onlyWindows(Storefront store);
bool anyEnabled();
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

}  // namespace qn::storefronts
