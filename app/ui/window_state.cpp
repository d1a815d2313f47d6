#include "app/ui/window_state.h"

#include "foundation/contracts.h"

namespace qn::ui {

WindowState& windowState() {
    QN_ASSERT(onUiThread(), "UI thread");
    static WindowState state;
    return state;
}

void requestTab(Tab tab) QN_REQUIRES(uiThread) {
    WindowState& state = windowState();
    state.requestedTab = tab;
    state.tabRequestPending = true;
}

float scale(float x) QN_REQUIRES(uiThread) {
    return x * windowState().dpiScale;
}

}  // namespace qn::ui
