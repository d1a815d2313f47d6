/*
 * Draws the search window first, then hands the console chooser its state from the shared panel
 * state.
 */
#include "covers/ui/cover_popups.h"

#include "covers/ui/console_chooser.h"
#include "covers/ui/cover_art_panel.h"
#include "covers/ui/cover_search_window.h"
#include "foundation/contracts.h"

namespace qn {

void drawCoverPopups() QN_REQUIRES(uiThread) {
    drawCoverSearchWindow();
    drawConsoleChooser(coverPanelState().chooser);
}

}  // namespace qn
