/*
 * Runs once per frame to settle whether the user works with the controller or with mouse and
 * keyboard, and turns the triggers, B and Escape into moves of the focus between page and tab bar.
 * Results are left as flags in the shared window state, not returned. Remote key events arrive
 * separately and become pad keys, a cover size or a touch keyboard. What was focused in the
 * previous frame is remembered between calls, so the shortcuts depend on the per-frame update
 * running in every frame.
 */
#include "app/ui/input_mode.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/ui/cover_size.h"
#include "app/ui/gamepad.h"
#include "app/ui/gamepad_keys.h"
#include "app/ui/imgui_compat.h"
#include "app/ui/onscreen_keyboard.h"
#include "app/ui/sounds.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/log.h"
#include "foundation/settings.h"
#include "platform/dialogs.h"
#include "platform/process.h"

namespace qn::input {
namespace {

// The answer of otherWindowFocused() at the last updateInputMode. Without it, a press that closes
// a popup earlier in the frame could act on the page beneath as well.
bool otherWindowFocusedLastFrame = false;

// Remote pad keys: Windows' VK_GAMEPAD_ codes as the streaming host reports them, and the pad key
// each one presses.
constexpr std::pair<int, int> kRemotePadKeys[] = {
    {195, controller::PadFaceDown},    {196, controller::PadFaceRight},   {197, controller::PadFaceLeft},
    {198, controller::PadFaceUp},      {199, controller::PadR1},          {200, controller::PadL1},
    {201, controller::PadL2},          {202, controller::PadR2},          {203, controller::PadDpadUp},
    {204, controller::PadDpadDown},    {205, controller::PadDpadLeft},    {206, controller::PadDpadRight},
    {207, controller::PadStart},       {208, controller::PadBack},        {209, controller::PadL3},
    {210, controller::PadR3},          {211, controller::PadLStickUp},    {212, controller::PadLStickDown},
    {213, controller::PadLStickRight}, {214, controller::PadLStickLeft},  {215, controller::PadRStickUp},
    {216, controller::PadRStickDown},  {217, controller::PadRStickRight}, {218, controller::PadRStickLeft},
};

// These codes have actions of their own and lie outside the table's 195-218, so onRemoteKey deals
// with them before it searches the table.
constexpr int kCoversSmaller = 154;
constexpr int kCoversBigger = 155;
constexpr int kTouchKeyboard = 156;

bool padPressed(int key) {
    return controller::padKeyPressed(key, false);
}

// With both flags ImGui looks at the whole stack of open popups, whatever their id or level; the
// id passed must then be 0.
bool anyPopupOpen() {
    return ImGui::IsPopupOpen(0u, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

// The keyboard's keys as the platform backend reports them (every index below the table's size).
bool anyKeyboardKeyPressed() {
    const ImGuiIO& io = ImGui::GetIO();
    for (int key = 0; key < static_cast<int>(IM_ARRAYSIZE(io.KeysDown)); ++key) {
        // The duration is 0 only in the frame a key goes down, so a key held on does not pull the
        // mode back to the keyboard frame after frame.
        if (io.KeysDown[key] && io.KeysDownDuration[key] == 0.0f) return true;
    }
    return false;
}

// The pad is looked at first and returns at once, so it wins over a mouse that moves in the same
// frame. With no input at all the mode stays as it was. Both loops rely on the order of the pad
// key constants.
void updateControllerMode(ui::WindowState& state) {
    const ImGuiIO& io = ImGui::GetIO();
    for (int key = controller::PadStart; key <= controller::PadR3; ++key) {
        if (padPressed(key)) {
            state.controllerMode = true;
            return;
        }
    }
    // Asks for held, not newly pressed: a stick kept tilted holds the controller mode through
    // mouse moves.
    for (int key = controller::PadLStickLeft; key <= controller::PadLStickDown; ++key) {
        if (controller::padKeyDown(key)) {
            state.controllerMode = true;
            return;
        }
    }
    if (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f || io.MouseWheel != 0.0f) {
        state.controllerMode = false;
        return;
    }
    if (ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(1) || ImGui::IsMouseClicked(2) || anyKeyboardKeyPressed()) {
        state.controllerMode = false;
    }
}

}  // namespace

bool otherWindowFocused() {
    if (anyPopupOpen()) return true;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // No navigation window counts as the main window having it.
    if (g.NavWindow == nullptr || g.NavWindow->RootWindow == nullptr) return false;
    // Comparing the root lets child windows of the main window count as part of it. The name must
    // match the one the main window passes to ImGui::Begin exactly.
    return std::strcmp(g.NavWindow->RootWindow->Name, "Quarn") != 0;
}

bool navigationAllowed() {
    // Until updateInputMode has run in this frame the remembered value is the previous frame's, so
    // the first frame after a popup closes is refused too.
    if (otherWindowFocusedLastFrame || otherWindowFocused()) return false;
    return !keyboardOpen();
}

void updateInputMode() QN_REQUIRES(uiThread) {
    rotateTextTargets();
    ui::WindowState& state = ui::windowState();
    // Comes before the early returns below, so the mode follows the input even while a popup is
    // open or text is typed.
    updateControllerMode(state);

    // The first frame after another window had the focus only refreshes the memory; the shortcuts
    // work again from the next one.
    if (otherWindowFocusedLastFrame) {
        otherWindowFocusedLastFrame = otherWindowFocused();
        return;
    }
    const bool other = otherWindowFocused();
    otherWindowFocusedLastFrame = other;
    // While a text field is edited, Escape belongs to the field.
    if (other || keyboardOpen() || ImGui::GetIO().WantTextInput) return;
    if (state.currentTab == Tab::Library) return;  // the library screen has its own rules
    if (padPressed(controller::PadL2) || padPressed(controller::PadR2)) {
        // Both triggers do the same: from the tab bar into the page, or from the page to the tab
        // bar. The flags are only requests; nothing in this function clears them.
        if (state.mainWindowFocused) {
            state.focusTabBody = true;
        } else {
            state.navFocusPending = true;
        }
        sounds::play(sounds::Event::Switch);
    } else if ((padPressed(controller::PadFaceRight) || compat::isEscapePressed(false)) && !state.mainWindowFocused) {
        // B, or Escape ("Esc like B"): back from the page to the tab bar.
        state.navFocusPending = true;
        sounds::play(sounds::Event::Back);
    }
}

// Only gives the sounds. The Back sound needs an open popup, the very case in which
// updateInputMode returns early, so one press does not sound twice.
void gamepadShortcuts() {
    if (keyboardOpen()) return;
    if (padPressed(controller::PadFaceDown) && ImGui::GetCurrentContext()->NavId != 0) {
        sounds::queueDeferred(sounds::Event::Select);
    } else if ((padPressed(controller::PadFaceRight) || compat::isEscapePressed(false)) && anyPopupOpen()) {
        sounds::play(sounds::Event::Back);
    }
}

void onRemoteKey(int vk, bool down) QN_REQUIRES(uiThread) {
    if (vk == kCoversSmaller || vk == kCoversBigger) {
        if (!down) return;
        // Only the step is worked out here, not the limits: from 95 the smaller key asks for 80,
        // and the tests expect 90 to be stored.
        ui::setCoverWidth(ui::coverWidth() + (vk == kCoversBigger ? 15.0 : -15.0));
        return;
    }
    if (vk == kTouchKeyboard) {
        // The one this key started; a press while it is open does nothing, however many come.
        static platform::TrackedProgram touchKeyboard;
        if (!down || keyboardOpen() || touchKeyboard.running()) return;
        // The desktop's touch keyboard, where one is installed.
        const std::string onboard = platform::findProgramOnPath("onboard");
        if (onboard.empty() || platform::spawnTracked(onboard, {}, {}, touchKeyboard) != 0) {
            log("Remote touch keyboard: onboard is not installed");
        }
        return;
    }
    // Releases are passed on as well as presses, or the pad key would stay down. Either one
    // switches to the controller mode; codes outside the table are ignored.
    for (const auto& [remote, key] : kRemotePadKeys) {
        if (remote == vk) {
            controller::setRemoteKey(key, down);
            ui::windowState().controllerMode = true;
            return;
        }
    }
}

}  // namespace qn::input
