/*
 * Judges a frame's keys by the window noted as the frame began, not by the one focused when asked.
 * A context hook notes it, the reach tests compare it with the window being drawn, and accept and
 * back build on the root test, so ask them between that window's Begin and End.
 */
#include "app/ui/nav_keys.h"

#include <imgui_internal.h>

#include "app/ui/imgui_compat.h"

namespace qn::ui {
namespace {

// Runs first thing in every NewFrame: the window that holds the navigation then is the one the
// frame's keys were pressed in. Kept in the hook's own user data, so each context has its own.
void noteKeyOwner(ImGuiContext* context, ImGuiContextHook* hook) {
    // Null when no window holds the navigation; both reach tests then answer false.
    hook->UserData = context->NavWindow;
}

// Points into the context's own hook list, so adding a hook can invalidate it.
const ImGuiContextHook* keyOwnerHook() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (const ImGuiContextHook& hook : g.Hooks) {
        if (hook.Callback == noteKeyOwner && hook.Type == ImGuiContextHookType_NewFramePre) return &hook;
    }
    return nullptr;
}

ImGuiWindow* keyOwner() {
    if (const ImGuiContextHook* hook = keyOwnerHook()) return static_cast<ImGuiWindow*>(hook->UserData);
    return ImGui::GetCurrentContext()->NavWindow;
}

}  // namespace

void noteKeyOwnerEachFrame() {
    // Makes repeated calls harmless: a context gets one hook, not one per call.
    if (keyOwnerHook() != nullptr) return;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_NewFramePre;
    hook.Callback = noteKeyOwner;
    ImGui::AddContextHook(ImGui::GetCurrentContext(), &hook);
}

bool keysReachCurrentRoot() {
    const ImGuiWindow* owner = keyOwner();
    const ImGuiWindow* current = ImGui::GetCurrentContext()->CurrentWindow;
    // Roots are compared so that a child region gets keys while a button beside it in the same
    // popup has the focus.
    return owner != nullptr && current != nullptr && owner->RootWindow == current->RootWindow;
}

bool keysReachCurrentWindow() {
    const ImGuiWindow* owner = keyOwner();
    return owner != nullptr && owner == ImGui::GetCurrentContext()->CurrentWindow;
}

bool acceptPressed() {
    if (ImGui::GetIO().WantTextInput || !keysReachCurrentRoot()) return false;
    return compat::isGamepadKeyPressed(compat::GamepadKey::FaceDown, false) || enterPressed();
}

bool backPressed() {
    if (ImGui::GetIO().WantTextInput || !keysReachCurrentRoot()) return false;
    return compat::isGamepadKeyPressed(compat::GamepadKey::FaceRight, false) || compat::isEscapePressed(false);
}

bool enterPressed() {
    return ImGui::IsKeyPressedMap(ImGuiKey_Enter, false) || ImGui::IsKeyPressedMap(ImGuiKey_KeyPadEnter, false);
}

ImGuiDir navigationMoveAsked() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (!g.NavMoveSubmitted || (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) != 0) return ImGuiDir_None;
    return g.NavMoveDir;
}

void cancelNavigationMove() {
    // navigationMoveAsked() answers ImGuiDir_None after this, so read the direction first.
    ImGui::NavMoveRequestCancel();
}

}  // namespace qn::ui
