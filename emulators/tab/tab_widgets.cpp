/*
 * Draws problem text in one shared orange and gives a newly opened window the focus.
 */
#include "emulators/tab/tab_widgets.h"

#include <imgui.h>

#include "app/ui/imgui_compat.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"

namespace qn {

namespace {
const ImVec4 kWarningColour(1.0f, 0.6f, 0.2f, 1.0f);
}  // namespace

// The text goes out unformatted, so a "%" in a path or name is printed as it is.
void warningText(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, kWarningColour);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

void warningTextWrapped(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, kWarningColour);
    // Position 0 wraps at the right edge of the window's content.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void focusWindowOnAppearing() QN_REQUIRES(uiThread) {
    // Later frames must not take the focus again, or the user could not leave the window.
    if (!ImGui::IsWindowAppearing()) return;
    ImGui::SetWindowFocus();
    if (ui::windowState().controllerMode) compat::SetNavCursorVisible(true);
}

}  // namespace qn
