#pragma once
// The details panel beside the cover grid: one game to play, remove, rename, sort, locate, link to
// other discs, give another emulator or another cover. Every change is saved at once.
#include "library/model/store.h"

namespace qn {

// Draws the panel for libraryState().detailsGameId into the current window; closes it when that
// game is gone. The caller holds the store lock.
void drawInspector(Store& store) QN_REQUIRES(store.mutex);

}  // namespace qn
