#pragma once
// The cover windows that float over the main window: "Search for Covers", then "Choose the
// console". Both are drawn whatever tab is shown.
#include "foundation/contracts.h"

namespace qn {

// UI thread, once per frame from the overlay pass.
void drawCoverPopups() QN_REQUIRES(uiThread);

}  // namespace qn
