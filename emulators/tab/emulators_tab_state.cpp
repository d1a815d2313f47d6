/*
 * Owns the tab's single state record and resets it in place, so references to it stay valid.
 */
#include "emulators/tab/emulators_tab_state.h"

#include "foundation/contracts.h"

namespace qn {

EmulatorsTabState& emulatorsTabState() {
    QN_ASSERT(onUiThread(), "UI thread");
    static EmulatorsTabState state;
    return state;
}

void resetEmulatorsTabState() QN_REQUIRES(uiThread) {
    EmulatorsTabState& state = emulatorsTabState();
    EmulatorsTabState fresh;
    // Moved out before the assignment below overwrites them.
    fresh.presetSearch = std::move(state.presetSearch);
    fresh.statusText = std::move(state.statusText);
    state = std::move(fresh);
}

}  // namespace qn
