#pragma once
// The library sidebar: the rows of the "LIBRARY" block (Recent, All, PC Games, emulators, link
// groups, collections) with their menus, the lines of the settings-like pages, and the footer.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "foundation/contracts.h"
#include "library/logic/profiles.h"
#include "library/model/store.h"
#include "library/ui/section.h"

namespace qn {

struct LibraryState;
namespace links {
struct Group;
}

using SelectSection = std::function<void(Section section, const std::string& key)>;

// One selectable sidebar line across the available width. True when clicked, and in controller
// mode when the focus lands on a line that is not selected yet. Serves the sidebar's focus
// requests; A on a focused line sends the focus into the page.
bool sidebarItem(const char* label, bool selected) QN_REQUIRES(uiThread);

// One row of the "LIBRARY" block; true when it drew an item (for dragging). interactive: the tab
// holds the store lock this frame.
bool drawProfileRow(Store& store, const profiles::Key& key, const std::vector<links::Group>& groups, bool interactive,
                    const SelectSection& select) QN_REQUIRES(uiThread);

// What a row shows; drawn false when the row is left out.
struct ProfileRowView {
    bool drawn = false;
    std::string label;    // with its "###" id part for collections
    bool selected = false;
    std::string tooltip;  // "" for none
    std::string menuId;   // "" for none
};
ProfileRowView profileRowView(Store& store, const profiles::Key& key, const std::vector<links::Group>& groups,
                              bool interactive, const LibraryState& state);

// Links the suggested multi-disc sets among the games of the emulators (lower-cased ids) and says
// what it did in a message naming scopeName.
void linkAllSuggestedDiscs(const std::set<std::string>& emulatorIds, const std::string& scopeName);

// The cover line: "Covers", or "Scraping done/total" while a scrape runs, with the number of
// console choices waiting; one ImGui id whatever its text.
std::string coverLineLabel(bool scraping, int done, int total, size_t consoleChoices);
// "1 game", else the count and " games".
std::string gameCountText(size_t count);

// The whole sidebar column of the Library tab.
void drawLibrarySidebar(Store& store, bool haveLock) QN_REQUIRES(uiThread);

}  // namespace qn
