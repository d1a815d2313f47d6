#pragma once
// The Library tab's screen state: one record for the process, touched only on the UI thread, never
// saved. Background jobs report through the UI-thread queue, never into this record.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/contracts.h"
#include "library/logic/profiles.h"
#include "library/model/store.h"
#include "library/ui/library_caches.h"
#include "library/ui/library_tile.h"
#include "library/ui/section.h"

namespace qn {

enum class Tab : int;

// Which part of the tab holds keyboard and gamepad navigation.
enum class FocusArea : int { Sidebar = 0, Content = 1, Details = 2, Top = 3 };

// How long tiles built in full stand before the tab looks for changes made outside the store.
inline constexpr double kTilesCheckSeconds = 2.0;

struct LibraryState {
    Section section = Section::All;
    std::string sectionKey;  // emulator, group or collection id of sections 3 to 5
    std::string searchText;
    bool severalFoldersOnly = false;  // "In several folders"
    std::string selectedGameId;
    std::string detailsGameId;   // the details panel is open while this is not empty
    std::string scrollToGameId;  // one-shot request to the grid
    int focusArea = static_cast<int>(FocusArea::Content);
    // A focus request, served by the area the next time it is drawn: the sidebar's selected line,
    // the covers (or the page), the details panel, or for Top the top bar's Search field (the tab
    // bar is reached through the window state's navFocusPending instead).
    int focusRequestArea = static_cast<int>(FocusArea::Sidebar);
    bool focusRequestPending = false;
    std::string focusRequestGameId;
    bool sidebarHidden = false;
    double lastStickResizeAt = 0.0;
    uint32_t navKeyId = 0;  // ImGui item id
    int navKeyFrame = 0;
    std::vector<profiles::Key> profileRows{{profiles::kRecent, ""}, {profiles::kAll, ""}, {profiles::kPcGames, ""}};
    uint64_t tilesChangeCounter = 0;
    std::string tilesSignature;  // cleared by anyone who wants the tiles rebuilt next frame
    double tilesBuiltAt = 0.0;
    std::vector<LibraryTile> tiles;
    std::string sectionTitle;
    bool libraryEmpty = false;  // the store held no game in the last frame the tab had its lock
    bool blockedListOpen = false;
    std::string linkDiscsGameId;
    std::set<std::string> linkDiscsPicked;
    std::string discFilter;
    std::string renameGroupId;
    std::string renameGroupText;
    std::string nameEditText;
    std::string nameEditGameId;
    std::map<std::string, int> platformChecks;  // game id -> 1 checking, 2 failed
    std::string recommendationId;
    LibraryCaches caches;
};

LibraryState& libraryState() QN_REQUIRES(uiThread);

// Whether the section shows games (top bar, grid, details) rather than one page.
bool isGameSection(Section section);

// Makes the game the selected one; an open details panel follows it. Every change of the selection
// goes through here, so the panel's Play always starts the game the grid shows as selected.
void selectGame(LibraryState& state, const std::string& id);
// Once per frame: a details panel that shows another game than the selected one (or is open with
// nothing selected) is moved onto the selection (or closed).
void keepDetailsOnSelection(LibraryState& state);
// Asks for the focus to go to the area the next time it is drawn.
void requestFocus(LibraryState& state, FocusArea area);
// After the tiles changed: a selection they no longer show (a search or another section hid it)
// moves to the first tile, or goes without tiles, so that the Info column, Enter and Start never
// act on a game the grid does not show. The covers' focus follows it.
void keepSelectionShown(LibraryState& state);

// A sidebar click: shows that section and key from the next frame and plays "platform"; nothing
// happens when it is already shown. Leaving the collections manager with unsaved edits asks first.
void pickSection(Section section, const std::string& key) QN_REQUIRES(uiThread);
// From an emulator card: the emulator's section (its group's, once the section check ran) on the
// Library tab. No sound, no question.
void showEmulatorInLibrary(const std::string& emulatorId) QN_REQUIRES(uiThread);
// The Settings menu's openers: the page on the Library tab, without sound or question.
void openLibrarySection(Section section) QN_REQUIRES(uiThread);
// What the frame loop asks before leaving the Library tab: true while the collections manager
// holds unsaved edits; the prompt then carries out the switch to target after Save or Discard.
bool libraryStateBlocksLeave(Tab target) QN_REQUIRES(uiThread);
// Once per frame while the sidebar is shown, under the store lock: falls back to All when the
// shown emulator, group, collection or Recent row is gone, and turns a linked emulator's section
// into its group's.
void checkLibrarySection(Store& store) QN_REQUIRES(store.mutex);

}  // namespace qn
