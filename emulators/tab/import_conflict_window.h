#pragma once
// The "Import conflict" window: one imported emulator whose name is taken at a time, kept, replaced
// by the import, or merged field by field, alone or for every remaining conflict. Open while the
// tab state has pending conflicts. UI thread; the actions write through the store (waiting).
#include "foundation/contracts.h"


namespace qn {

// "Keep current": the front conflict goes (with "Do for all", every one).
void keepCurrentForConflict() QN_REQUIRES(uiThread);
// "Use the import": the front conflict's record is written (with "Do for all", every one's in turn).
void useImportForConflict() QN_REQUIRES(uiThread);
// "Compare": every field back to "Keep current" and the compare view.
void compareConflict() QN_REQUIRES(uiThread);
// "Keep merged result": the merged record is written over the front conflict's emulator (with
// "Do for all", the same choices for every remaining one).
void keepMergedResultForConflict() QN_REQUIRES(uiThread);

// Every frame; nothing while no conflict is pending.
void drawImportConflictWindow() QN_REQUIRES(uiThread);

}  // namespace qn
