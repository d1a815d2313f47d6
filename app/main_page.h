#pragma once
// The main page: one full-window ImGui window with the menu bar, the Library, Emulators and
// Streaming tabs and the status line; and the overlay pass drawn over it each frame.
#include <string>
#include <vector>

#include "app/ui/tab_pages.h"
#include "foundation/contracts.h"
#include "foundation/status.h"

namespace qn {

// The three tabs in the order the tab bar shows them.
const std::vector<ui::TabPage>& mainTabs();

// The status line: the newest of the recent status messages, or "" when there is none; a problem
// (a change refused, a save that failed) while it is recent, whatever news came after it.
std::string statusLineText(const std::vector<StatusMessage>& recent);

// Once per frame, inside the UI frame.
void drawMainPage() QN_REQUIRES(uiThread);

namespace ui {
// Once per frame after the main page: every overlay window and popup, in a fixed order.
void drawOverlays() QN_REQUIRES(uiThread);
}  // namespace ui

}  // namespace qn
