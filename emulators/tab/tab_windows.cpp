/*
 * Gives a newly opened window the focus and tells whether the user asked to cancel it.
 */
#include "emulators/tab/tab_windows.h"

#include <imgui.h>

#include "app/imgui_compat.h"
#include "app/ui/window_state.h"

namespace qn {

void focusWindowOnAppearing() {
    if (!ImGui::IsWindowAppearing()) return;
    ImGui::SetWindowFocus();
    if (ui::windowState().controllerMode) compat::SetNavCursorVisible(true);
}

bool cancelPressedInWindow() {
    // While an item is active, such as a text field being edited, the key press belongs to it and
    // must not close the window.
    if (!ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) || ImGui::IsAnyItemActive()) return false;
    return compat::isEscapePressed(false) || compat::isGamepadKeyPressed(compat::GamepadKey::FaceRight, false);
}

}  // namespace qn
