#include "app/ui/window_state.h"

#include <imgui.h>
#include <imgui_internal.h>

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
    // Asked from the keyboard or the pad (a button or menu item taken with Enter or A, the focus
    // showing): the page shows its focus on its first control, as the tab's own A does.
    const ImGuiContext* g = ImGui::GetCurrentContext();
    state.focusPageOnSwitch = g != nullptr && !g->NavDisableHighlight;
}

float scale(float x) QN_REQUIRES(uiThread) {
    return x * windowState().dpiScale;
}

}  // namespace qn::ui
