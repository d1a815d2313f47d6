#pragma once
// The few Dear ImGui calls Quarn's screens use that the 1.86 library lacks, written against 1.86.
// Everything else in the interface code is plain 1.86.
#include <imgui.h>
#include <imgui_internal.h>

#include "app/ui/gamepad_keys.h"

namespace qn::compat {

// Gamepad buttons by their Xbox names. 1.86 knows a pad only through io.NavInputs, which the
// platform backend (or the gamepad service) fills before NewFrame; each button maps to the
// navigation input it drives.
enum class GamepadKey {
    FaceDown,   // A
    FaceRight,  // B
    FaceLeft,   // X
    FaceUp,     // Y
    DpadLeft,
    DpadRight,
    DpadUp,
    DpadDown,
    L1,  // LB
    R1,  // RB
    // Keys 1.86 has no navigation input for: the gamepad service's pad-key table answers for them.
    Start,
    Back,  // "View"
    L2,    // LT
    R2,    // RT
    L3,
    R3,
    RStickLeft,
    RStickRight,
    RStickUp,
    RStickDown,
};

// The pad-key table's key for the buttons that have no navigation input; 0 for the others.
inline int padKeyOf(GamepadKey key) {
    switch (key) {
    case GamepadKey::Start: return controller::PadStart;
    case GamepadKey::Back: return controller::PadBack;
    case GamepadKey::L2: return controller::PadL2;
    case GamepadKey::R2: return controller::PadR2;
    case GamepadKey::L3: return controller::PadL3;
    case GamepadKey::R3: return controller::PadR3;
    case GamepadKey::RStickLeft: return controller::PadRStickLeft;
    case GamepadKey::RStickRight: return controller::PadRStickRight;
    case GamepadKey::RStickUp: return controller::PadRStickUp;
    case GamepadKey::RStickDown: return controller::PadRStickDown;
    default: return 0;
    }
}

inline ImGuiNavInput navInputOf(GamepadKey key) {
    switch (key) {
    case GamepadKey::FaceDown: return ImGuiNavInput_Activate;
    case GamepadKey::FaceRight: return ImGuiNavInput_Cancel;
    case GamepadKey::FaceLeft: return ImGuiNavInput_Menu;
    case GamepadKey::FaceUp: return ImGuiNavInput_Input;
    case GamepadKey::DpadLeft: return ImGuiNavInput_DpadLeft;
    case GamepadKey::DpadRight: return ImGuiNavInput_DpadRight;
    case GamepadKey::DpadUp: return ImGuiNavInput_DpadUp;
    case GamepadKey::DpadDown: return ImGuiNavInput_DpadDown;
    case GamepadKey::L1: return ImGuiNavInput_FocusPrev;
    case GamepadKey::R1: return ImGuiNavInput_FocusNext;
    default: break;
    }
    return ImGuiNavInput_Activate;
}

// 1.86 folds keyboard keys into the same navigation inputs; this answers only while the last
// navigation input came from a pad, so "Escape or B" stays two separate questions.
inline bool isGamepadKeyPressed(GamepadKey key, bool repeat = true) {
    if (int pad = padKeyOf(key)) return controller::padKeyPressed(pad, repeat);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.NavInputSource != ImGuiInputSource_Gamepad) return false;
    return ImGui::IsNavInputTest(navInputOf(key),
                                 repeat ? ImGuiInputReadMode_Repeat : ImGuiInputReadMode_Pressed);
}

// Analog keys (triggers, stick directions): 0 to 1.
inline float gamepadKeyValue(GamepadKey key) {
    if (int pad = padKeyOf(key)) return controller::padKeyValue(pad);
    return ImGui::GetIO().NavInputs[navInputOf(key)];
}

inline bool isEscapePressed(bool repeat = true) {
    return ImGui::IsKeyPressedMap(ImGuiKey_Escape, repeat);
}

// A heading rule with its label on the left.
inline void SeparatorText(const char* label) {
    ImGui::TextUnformatted(label);
    ImGui::Separator();
}

// Child-window flags of later versions, mapped to 1.86's window flags.
enum ChildFlags : int {
    ChildFlags_None = 0,
    ChildFlags_Border = 1 << 0,
    ChildFlags_NavFlattened = 1 << 1,
};

// A child inside another child draws no background of its own: the one beneath it is the same
// colour already, and each fill costs a software renderer a pass over its pixels (a full-size one,
// tens of milliseconds at 4K). ImGui 1.86 draws a child's border only with its background, so the
// parent draws the border (with the child's padding kept, as a bordered child has it).
inline bool BeginChild(const char* id, const ImVec2& size, int childFlags, ImGuiWindowFlags windowFlags) {
    if (childFlags & ChildFlags_NavFlattened) windowFlags |= ImGuiWindowFlags_NavFlattened;
    ImGuiWindow* parent = ImGui::GetCurrentContext()->CurrentWindow;
    const bool nested = parent != nullptr && (parent->Flags & ImGuiWindowFlags_ChildWindow) != 0 &&
                        (parent->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)) == 0;
    const bool border = (childFlags & ChildFlags_Border) != 0;
    if (!nested) return ImGui::BeginChild(id, size, border, windowFlags);
    windowFlags |= ImGuiWindowFlags_NoBackground;
    if (border) windowFlags |= ImGuiWindowFlags_AlwaysUseWindowPadding;
    const bool open = ImGui::BeginChild(id, size, false, windowFlags);
    const ImGuiStyle& style = ImGui::GetStyle();
    if (border && style.ChildBorderSize > 0.0f) {
        const ImGuiWindow* child = ImGui::GetCurrentWindow();
        parent->DrawList->AddRect(child->Pos, ImVec2(child->Pos.x + child->Size.x, child->Pos.y + child->Size.y),
                                  ImGui::GetColorU32(ImGuiCol_Border), style.ChildRounding, 0, style.ChildBorderSize);
    }
    return open;
}

// Shows the keyboard/gamepad navigation cursor (1.86 keeps it hidden after mouse use).
inline void SetNavCursorVisible(bool visible) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    g.NavDisableHighlight = !visible;
    if (visible) g.NavDisableMouseHover = true;
}

// A tooltip for the last item while it is hovered.
inline bool BeginItemTooltip() {
    if (!ImGui::IsItemHovered()) return false;
    ImGui::BeginTooltip();
    return true;
}

}  // namespace qn::compat
