#pragma once
// The collection editor's two pickers: "Add Platforms", every platform with its number of games,
// and "Add Games", a searchable list narrowed to one platform or to the recently played games.
// Each works on a selection of its own and changes the edited collection only on "Done".
#include <map>
#include <set>
#include <string>
#include <vector>

#include "library/logic/profiles.h"
#include "library/model/store.h"

namespace qn {

struct Game;
namespace links {
struct Group;
}

// What the collections page gathers once for a frame: the library rows, the link groups, the
// games the library shows (title order) and the platforms offered for collections.
struct CollectionsPageData {
    std::vector<profiles::Key> rows;
    std::vector<links::Group> groups;
    std::vector<const Game*> games;
    std::vector<std::string> platformSources;
    std::map<std::string, int> sourceCounts;              // filled as they are asked for
    std::map<const Game*, std::string> foldedTitles;      // search forms, filled as they are asked for
};
// How many of the games the source takes in.
int sourceGameCount(CollectionsPageData& data, const std::string& source);

// "pcGames", the three storefronts, then each emulator outside a link group and each group, in
// row order, ids in lower case.
std::vector<std::string> collectionPlatformSources(const std::vector<profiles::Key>& rows);
// Where a game comes from: its storefront, its link group or emulator, else "PC Games".
std::string gameSourceName(Store& store, const Game& game) QN_REQUIRES(store.mutex);

// The games the Add Games popup lists for a source index (0 all, 1 recently played, 2 and up the
// platform sources) and search text.
std::vector<const Game*> pickerGames(CollectionsPageData& data, int source, const std::string& search);
// "Done" of Add Platforms: the working sources still selected, in their order, then the newly
// selected offered ones in offer order.
std::vector<std::string> pickedSources(const std::vector<std::string>& working, const std::set<std::string>& selection,
                                       const std::vector<std::string>& offered);
// "Done" of Add Games: the working ids still selected (lower case), in their order, then the newly
// selected games of the whole list in title order.
std::vector<std::string> pickedGames(const std::vector<std::string>& working, const std::set<std::string>& selection,
                                     const std::vector<const Game*>& games);

// The popups, when requested or open. The tab holds the store lock.
void drawAddPlatformsPopup(Store& store, CollectionsPageData& data) QN_REQUIRES(store.mutex);
void drawAddGamesPopup(Store& store, CollectionsPageData& data) QN_REQUIRES(store.mutex);

}  // namespace qn
