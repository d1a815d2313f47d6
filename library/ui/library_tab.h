#pragma once
// The Library tab as the main window and its menus see it.
#include "foundation/contracts.h"
#include "library/ui/section.h"

namespace qn {

enum class Tab : int;

// Draws the Library page inside the main window's tab body. UI thread, every frame while selected.
void drawLibraryTab() QN_REQUIRES(uiThread);

// Asked before the user leaves the Library tab for target: true when the page must stay (it then
// asks its own question and switches to target once answered). UI thread.
bool libraryBlocksLeave(Tab target) QN_REQUIRES(uiThread);

// Select a settings page of the sidebar and show the Library tab from the next frame.
void openCoverArtSection() QN_REQUIRES(uiThread);
void openSupportSection() QN_REQUIRES(uiThread);
void openStorefrontManagerSection() QN_REQUIRES(uiThread);
void openRommSection() QN_REQUIRES(uiThread);

// The section the Library tab shows.
Section selectedSection() QN_REQUIRES(uiThread);

// How many times the tab has rebuilt its tiles since the program started.
unsigned long long libraryTileRebuilds() QN_REQUIRES(uiThread);

}  // namespace qn
