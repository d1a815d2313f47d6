#pragma once
// The Library tab's keys and controller buttons on top of ImGui's own navigation: moving the focus
// between the sidebar, the grid or page, the details panel and the tab bar, backing out with B,
// hiding the sidebar, stepping the selected tile, opening details, starting the selected game,
// resizing the covers with the right stick, and the sounds of plain navigation.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/sounds.h"
#include "foundation/contracts.h"
#include "library/ui/library_pad.h"

namespace qn {

struct LibraryState;

// What the tab reads of the controller and the navigation in one frame.
struct LibraryInputFrame {
    bool mainWindowFocused = false;  // the main window itself, not a child, holds the focus
    bool navigationAllowed = true;   // no popup or other window, no on-screen keyboard
    LibraryPadButtons pad;           // the controller, and the keys that stand for its buttons
    double now = 0.0;                // seconds since 1970
    // For the navigation sounds.
    uint32_t navId = 0;           // ImGui's navigation item
    int frameCount = 0;           // ImGui's frame number
    bool navKeyPressed = false;   // one of the twelve navigation keys, with repeat
    bool wantTextInput = false;   // a text field takes the keyboard
};

// What the keys asked for beyond the state record.
struct LibraryInputEffects {
    std::vector<sounds::Event> sounds;  // in order
    bool navFocusPending = false;       // put the focus on the main window's tab bar
    std::string playGameId;             // start this game
};

// The tab's key handling on the state, without ImGui. Writes "Library.CoverWidth" for the stick.
LibraryInputEffects applyLibraryInput(LibraryState& state, const LibraryInputFrame& frame);
// Steps the selected tile by step; the sound to play, none without tiles.
std::optional<sounds::Event> stepSelection(LibraryState& state, int step);
// The sound plain navigation makes this frame, if any (an "edge" when a key left the focus where it
// was, a "move" in the sidebar), and the tracking of the key pressed now.
std::optional<sounds::Event> navigationSound(LibraryState& state, bool gameSection, const LibraryInputFrame& frame);

// Once per frame, first thing in the tab: reads the controller and ImGui, applies the keys.
void handleLibraryInput() QN_REQUIRES(uiThread);
// At the start of a page section's child window: serves a focus request for the page.
void takeContentFocus() QN_REQUIRES(uiThread);

}  // namespace qn
