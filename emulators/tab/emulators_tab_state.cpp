#include "emulators/tab/emulators_tab_state.h"

namespace qn {

EmulatorsTabState& emulatorsTabState() {
    static EmulatorsTabState state;
    return state;
}

void resetEmulatorsTabState() {
    EmulatorsTabState& state = emulatorsTabState();
    EmulatorsTabState fresh;
    fresh.presetSearch = std::move(state.presetSearch);
    fresh.statusText = std::move(state.statusText);
    state = std::move(fresh);
}

}  // namespace qn
