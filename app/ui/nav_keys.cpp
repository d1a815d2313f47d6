#include "app/ui/nav_keys.h"

#include <imgui_internal.h>

#include "app/ui/imgui_compat.h"

namespace qn::ui {

bool acceptPressed() {
    if (ImGui::GetIO().WantTextInput) return false;
    return compat::isGamepadKeyPressed(compat::GamepadKey::FaceDown, false) ||
           ImGui::IsKeyPressedMap(ImGuiKey_Enter, false) || ImGui::IsKeyPressedMap(ImGuiKey_KeyPadEnter, false);
}

bool backPressed() {
    if (ImGui::GetIO().WantTextInput) return false;
    return compat::isGamepadKeyPressed(compat::GamepadKey::FaceRight, false) || compat::isEscapePressed(false);
}

ImGuiDir navigationMoveAsked() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (!g.NavMoveSubmitted || (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) != 0) return ImGuiDir_None;
    return g.NavMoveDir;
}

void cancelNavigationMove() {
    ImGui::NavMoveRequestCancel();
}

}  // namespace qn::ui
