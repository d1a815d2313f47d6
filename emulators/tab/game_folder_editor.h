#pragma once
// The folder editor of the Emulators tab: a saved emulator's game, cover and excluded folders with
// their switches (inside the Edit emulator window), and the pending game folders of the
// add-emulator form. UI thread, every frame while shown.
#include <string>
#include <vector>

#include "foundation/contracts.h"

namespace qn {

// Every change is written to the store at once. Shows "Updating the library..." while a job holds
// the store, and nothing for an emulator that is not there.
void drawGameFolderEditor(const std::string& emulatorId) QN_REQUIRES(uiThread);

// The list lives in the form until the emulator is created. True when Down was pressed on its
// buttons ("Add folder", "Paste path"): the form decides where that goes (its move is dropped).
bool drawPendingGameFolders(std::vector<std::string>& pending, bool focusAddFolder = false) QN_REQUIRES(uiThread);

}  // namespace qn
