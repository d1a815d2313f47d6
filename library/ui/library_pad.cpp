/*
 * Turns the current frame's controller and keyboard input into plain values and keeps no state of
 * its own. readLibraryPad collects the buttons and the right stick into one record, while
 * navigationKeyPressed answers separately whether a key or stick that moves ImGui's focus fired.
 */
#include "library/ui/library_pad.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <initializer_list>

#include "app/ui/imgui_compat.h"
#include "app/ui/gamepad.h"
#include "foundation/contracts.h"
#include "app/ui/nav_keys.h"

namespace qn {

LibraryPadButtons readLibraryPad() QN_REQUIRES(uiThread) {
    using compat::GamepadKey;
    LibraryPadButtons pad;
    pad.lt = compat::isGamepadKeyPressed(GamepadKey::L2, false);
    pad.rt = compat::isGamepadKeyPressed(GamepadKey::R2, false);
    pad.b = ui::backPressed();
    pad.l3 = compat::isGamepadKeyPressed(GamepadKey::L3, false);
    pad.lb = compat::isGamepadKeyPressed(GamepadKey::L1, true);
    pad.rb = compat::isGamepadKeyPressed(GamepadKey::R1, true);
    pad.y = compat::isGamepadKeyPressed(GamepadKey::FaceUp, false);
    pad.a = ui::acceptPressed();
    pad.backTapped = controller::buttonTapped(false);
    pad.startTapped = controller::buttonTapped(true);
    // Each stick direction is a value of its own, so the difference gives one signed axis: 0.8 to
    // the left reads as 0 - 0.8 = -0.8, and a stick at rest as 0.
    pad.rightStick =
        compat::gamepadKeyValue(GamepadKey::RStickRight) - compat::gamepadKeyValue(GamepadKey::RStickLeft);
    return pad;
}

bool navigationKeyPressed() {
    for (const ImGuiKey key : {ImGuiKey_LeftArrow, ImGuiKey_RightArrow, ImGuiKey_UpArrow, ImGuiKey_DownArrow}) {
        if (ImGui::IsKeyPressedMap(key, true)) return true;
    }
    // Only a pad writes these navigation inputs; the arrow keys have their own.
    for (const ImGuiNavInput input :
         {ImGuiNavInput_DpadLeft, ImGuiNavInput_DpadRight, ImGuiNavInput_DpadUp, ImGuiNavInput_DpadDown,
          ImGuiNavInput_LStickLeft, ImGuiNavInput_LStickRight, ImGuiNavInput_LStickUp, ImGuiNavInput_LStickDown}) {
        // The repeat mode makes a held direction count again at intervals, matching the repeat
        // asked of the arrow keys above.
        if (ImGui::IsNavInputTest(input, ImGuiInputReadMode_Repeat)) return true;
    }
    return false;
}

}  // namespace qn
