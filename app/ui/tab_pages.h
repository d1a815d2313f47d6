#pragma once
// The window of tabs, each a page drawn by a screen: which tab is selected (a requested tab, a leave the
// library refuses), the switch sound, where focus goes on arriving, and the selected page's body.
// The main window draws its three tabs with it; screen tests draw a single page the same way.
#include <vector>

#include "app/ui/window_state.h"
#include "foundation/contracts.h"

namespace qn::ui {

struct TabPage {
    const char* label;
    Tab tab;
    void (*draw)();
};

// The tab-item flags of a row: a pending tab request selects its tab.
int tabItemFlags(const WindowState& state, Tab row);

// What happens when row is the selected tab this frame: a blocked leave of the Library turns into
// a request for the Library; arriving at another tab in controller mode moves focus into its page;
// currentTab follows. True when the tab-switch sound should play (a switch not caused by a request).
bool visitSelectedTab(WindowState& state, Tab row, bool (*blocksLeave)(Tab)) QN_REQUIRES(uiThread);

// One full-window ImGui window: the menu bar (when menuBar is given), the tab bar with the selected
// page, then the status line (when given). UI thread, once per frame.
void drawTabbedWindow(const std::vector<TabPage>& pages, bool (*blocksLeave)(Tab), void (*menuBar)(),
                      void (*statusLine)()) QN_REQUIRES(uiThread);

}  // namespace qn::ui
