#pragma once
// The Discover view of recommended games: its header above the grid and the window of one
// recommendation. No control of the library opens the Discover section in this version.
#include "foundation/contracts.h"


namespace qn {

// In place of the top bar while the Discover section is shown.
void drawDiscoverHeader() QN_REQUIRES(uiThread);
// Every frame: the window of libraryState().recommendationId while it is set.
void drawRecommendedWindow() QN_REQUIRES(uiThread);

}  // namespace qn
