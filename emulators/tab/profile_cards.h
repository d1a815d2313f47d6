#pragma once
// The "Configured" list of the Emulators tab: one card per library sidebar row (Recent, All,
// PC Games, each emulator outside a link group, each link group, each collection) in the sidebar's
// order, with a drag handle and arrows that reorder the rows. UI thread; the caller holds the
// store lock.
#include "library/model/store.h"

namespace qn {

void drawProfileCards(Store& store) QN_REQUIRES(store.mutex);

}  // namespace qn
