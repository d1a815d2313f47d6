#pragma once
// The main page: one full-window ImGui window with the menu bar, the Library, Emulators and
// Streaming tabs and the status line; and the overlay pass drawn over it each frame.
#include <string>
#include <vector>

#include "app/ui/window_state.h"
#include "foundation/status.h"

namespace qn {

struct MainTab {
    const char* label;
    Tab tab;
    void (*draw)();
};

// The three tabs in the order the tab bar shows them.
const std::vector<MainTab>& mainTabs();

// The tab-item flags of a row: a pending tab request selects its tab.
int mainTabItemFlags(const ui::WindowState& state, Tab row);

// What happens when row is the selected tab this frame: a blocked leave of the Library turns into
// a request for the Library; arriving at another tab in controller mode moves focus into its page;
// currentTab follows. True when the tab-switch sound should play (a switch not caused by a request).
bool visitSelectedTab(ui::WindowState& state, Tab row, bool (*blocksLeave)(Tab));

// The status line: the newest of the recent status messages, or "" when there is none.
std::string statusLineText(const std::vector<StatusMessage>& recent);

// Once per frame, inside the UI frame.
void drawMainPage();

namespace ui {
// Once per frame after the main page: every overlay window and popup, in a fixed order.
void drawOverlays();
}  // namespace ui

}  // namespace qn
