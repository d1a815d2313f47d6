/*
 * Draws the on-screen keyboard with ImGui and turns button clicks and gamepad input into edits of
 * the shared KeyboardState. Each frame, drawKeyboard places the window, draws the preview, the key
 * rows and the action row, then reads the pad if the window has focus. The drawing steps only set
 * the done and cancel flags; drawKeyboard acts on them after the window has ended. The window's
 * offset lives in file-level variables, so it carries over from one opening to the next, and it
 * goes to the settings when the right stick comes to rest.
 */
#include "app/ui/keyboard_window.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/ui/imgui_compat.h"
#include "app/ui/onscreen_keyboard.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/settings.h"

namespace qn::input {

namespace {

// Pixels away from the bottom-centre place; a negative offsetY lifts the window.
float offsetX = 0.0f, offsetY = 0.0f;
bool offsetsLoaded = false;
// True from the first stick movement until the stick rests, so the offsets are written once per
// drag and not on each frame.
bool dragging = false;

// Where the keyboard goes: bottom centre, moved by the stored offsets; wide enough for a row of
// twelve keys. The width of one key.
float placeKeyboardWindow(float scale) QN_REQUIRES(uiThread) {
    // The settings are read at the first placement only; after that these variables hold the
    // position.
    if (!offsetsLoaded) {
        offsetsLoaded = true;
        offsetY = static_cast<float>(Settings::instance().getDouble("Keyboard.OffsetY", 0.0));
        offsetX = static_cast<float>(Settings::instance().getDouble("Keyboard.OffsetX", 0.0));
    }
    const ImGuiIO& io = ImGui::GetIO();
    // Stored offsets keep to the range the stick moves in, however the file was edited.
    offsetX = std::clamp(offsetX, -0.5f * io.DisplaySize.x, 0.5f * io.DisplaySize.x);
    // Zero is the upper limit because the window already starts at the bottom. On a 1080 pixel
    // high display the range is -648 to 0.
    offsetY = std::clamp(offsetY, -0.6f * io.DisplaySize.y, 0.0f);
    // The pivot (0.5, 1) pins the window's bottom centre, so a taller preview or a larger size
    // grows it upwards.
    ImGui::SetNextWindowPos(ImVec2(0.5f * io.DisplaySize.x + offsetX, io.DisplaySize.y - ui::scale(20.0f) + offsetY),
                            ImGuiCond_Always, ImVec2(0.5f, 1.0f));
    // 760 scaled pixels, or wider where the theme's spacing needs it: the indented rows of twelve keys
    // must fit whole.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float keyWidth = ui::scale(52.0f) * scale;
    // 12.5 keys are twelve plus the half-key indent of row 2, with eleven gaps between them. With
    // 52 pixel keys, padding 8 and spacing 8 this is 16 + 650 + 88 = 754, so 760 wins; with
    // spacing 10 it is 776 and the window widens.
    const float widestRow = 2.0f * style.WindowPadding.x + 12.5f * keyWidth + 11.0f * style.ItemSpacing.x;
    // A height of 0 lets ImGui fit the window to its content.
    ImGui::SetNextWindowSize(ImVec2(std::max(ui::scale(760.0f) * scale, widestRow), 0.0f), ImGuiCond_Always);
    return keyWidth;
}

// The text being typed, with the cursor.
void drawPreview(const KeyboardState& keyboard, float scale) QN_REQUIRES(uiThread) {
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.12f, 0.12f, 0.14f, 1.0f));
    // 1.86's child frame: a child region drawn in the frame style.
    ImGui::BeginChildFrame(ImGui::GetID("preview"),
                           ImVec2(-1.0f, ui::scale(keyboard.multiline ? 70.0f : 34.0f) * scale));
    // The cursor is a byte offset that must not exceed the text's length, or substr throws. Cursor
    // 2 in "abcd" shows "ab|cd".
    ui::textWrapped(keyboard.text.substr(0, keyboard.cursor) + "|" + keyboard.text.substr(keyboard.cursor));
    // ImGui needs this call whatever BeginChildFrame returned.
    ImGui::EndChildFrame();
    ImGui::PopStyleColor();
}

void drawKeyRows(const KeyboardState& keyboard, float kw) {
    for (int r = 0; r < 4; ++r) {
        int count = 0;
        const char* const* keys = keyRow(r, keyboard.shift, count);
        const float indent = r * kw * 0.25f;
        // Row 0 must skip the call: ImGui takes an indent of 0 as its default spacing, not as
        // none.
        if (indent > 0.0f) ImGui::Indent(indent);
        for (int i = 0; i < count; ++i) {
            if (i > 0) ImGui::SameLine();
            // Keeps the IDs of keys with equal labels apart; row 2, key 3 gets 203.
            ImGui::PushID(r * 100 + i);
            // Focus goes to the next item submitted, so this has to come before the button. It
            // makes the first key of the second row the starting point for the pad.
            if (keyboard.justOpened && r == 1 && i == 0) ImGui::SetKeyboardFocusHere();
            if (ImGui::Button(keys[i], ImVec2(kw, kw))) insertAtCursor(keys[i]);
            ImGui::PopID();
        }
        if (indent > 0.0f) ImGui::Unindent(indent);
    }
}

// Shift, Space, Delete, Clear, New line, Cancel and Done.
void drawActionRow(KeyboardState& keyboard, float kw, bool& done, bool& cancel) {
    // The key rows are already drawn by now, so their letters change in the next frame.
    if (ImGui::Button(keyboard.shift ? "abc" : "Shift", ImVec2(1.6f * kw, kw))) keyboard.shift = !keyboard.shift;
    ImGui::SameLine();
    if (ImGui::Button("Space", ImVec2(5.0f * kw, kw))) insertAtCursor(" ");
    ImGui::SameLine();
    if (ImGui::Button("Delete", ImVec2(1.6f * kw, kw))) deleteBeforeCursor();
    ImGui::SameLine();
    if (ImGui::Button("Clear", ImVec2(1.4f * kw, kw))) {
        keyboard.text.clear();
        // The cursor has to go back with the text, since the preview splits the text at it.
        keyboard.cursor = 0;
    }
    if (keyboard.multiline) {
        ImGui::SameLine();
        if (ImGui::Button("New line", ImVec2(1.8f * kw, kw))) insertAtCursor("\n");
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(1.6f * kw, kw))) cancel = true;
    ImGui::SameLine();
    if (ui::accentButton("Done", ImVec2(1.6f * kw, kw))) done = true;
}

// The pad's own keys while the keyboard has focus, and the right stick that moves it (the place
// is stored once the stick lets go).
void handlePadKeys(KeyboardState& keyboard, bool& done) QN_REQUIRES(uiThread) {
    using compat::GamepadKey;
    if (compat::isGamepadKeyPressed(GamepadKey::FaceLeft, false)) deleteBeforeCursor();
    if (compat::isGamepadKeyPressed(GamepadKey::FaceUp, false)) insertAtCursor(" ");
    if (compat::isGamepadKeyPressed(GamepadKey::L1, true)) cursorLeft();
    if (compat::isGamepadKeyPressed(GamepadKey::R1, true)) cursorRight();
    if (compat::isGamepadKeyPressed(GamepadKey::L2, false)) keyboard.shift = !keyboard.shift;
    // The pad's B finishes the entry just as RT and Start do; cancel is set only by the Cancel
    // button.
    if (compat::isGamepadKeyPressed(GamepadKey::R2, false) || compat::isGamepadKeyPressed(GamepadKey::Start, false) ||
        compat::isGamepadKeyPressed(GamepadKey::FaceRight, false)) {
        done = true;
    }
    // L3 wins if both sticks are pressed in one frame. This frame was laid out with the scale read
    // earlier, so a new size shows from the next one.
    if (compat::isGamepadKeyPressed(GamepadKey::L3, false)) {
        stepKeyboardScale(-1);
    } else if (compat::isGamepadKeyPressed(GamepadKey::R3, false)) {
        stepKeyboardScale(+1);
    }
    const ImGuiIO& io = ImGui::GetIO();
    // Each direction has its own value, and the difference gives a signed axis: right 0.8 and left
    // 0 make 0.8.
    const float dx = compat::gamepadKeyValue(GamepadKey::RStickRight) - compat::gamepadKeyValue(GamepadKey::RStickLeft);
    const float dy = compat::gamepadKeyValue(GamepadKey::RStickDown) - compat::gamepadKeyValue(GamepadKey::RStickUp);
    // The dead zone keeps a resting stick from moving the window. Once either axis passes 0.15,
    // both are applied.
    if (std::fabs(dx) > 0.15f || std::fabs(dy) > 0.15f) {
        dragging = true;
        // Scaling by the frame's time makes the speed independent of the frame rate: at ui scale
        // 1, full tilt moves 15 pixels in a 1/60 s frame.
        offsetX += dx * ui::scale(900.0f) * io.DeltaTime;
        offsetY += dy * ui::scale(900.0f) * io.DeltaTime;
        // Clamped here as well as at placement, so the values stored when the stick is released
        // are within range.
        offsetX = std::clamp(offsetX, -0.5f * io.DisplaySize.x, 0.5f * io.DisplaySize.x);
        offsetY = std::clamp(offsetY, -0.6f * io.DisplaySize.y, 0.0f);
    } else if (dragging) {
        dragging = false;
        Settings::instance().set("Keyboard.OffsetX", static_cast<double>(offsetX));
        Settings::instance().set("Keyboard.OffsetY", static_cast<double>(offsetY));
    }
}

}  // namespace

void drawKeyboard() QN_REQUIRES(uiThread) {
    KeyboardState& keyboard = keyboardState();
    if (!keyboard.open) return;
    // The opening frame is exempt from the target check; in later frames a target that is no
    // longer live closes the keyboard without finishing it.
    if (!isLiveTarget(keyboard.target) && !keyboard.justOpened) {
        closeKeyboard();
        return;
    }
    const float scale = keyboardScale();
    const float kw = placeKeyboardWindow(scale);
    // Applies to the next Begin, so it must come before it.
    if (keyboard.justOpened) ImGui::SetNextWindowFocus();
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    if (!ImGui::Begin("On-screen keyboard", nullptr, flags)) {
        // End must match Begin even when Begin returns false.
        ImGui::End();
        keyboard.justOpened = false;
        return;
    }
    if (!keyboard.label.empty()) ui::textDisabledWrapped(keyboard.label);
    drawPreview(keyboard, scale);
    drawKeyRows(keyboard, kw);
    bool done = false, cancel = false;
    drawActionRow(keyboard, kw, done, cancel);
    // Counts child windows too, so the pad keys still work when the preview's child frame has the
    // focus.
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) handlePadKeys(keyboard, done);
    ui::textDisabledWrapped(
        "A types - X deletes - Y space - LB / RB move the cursor - LT capitals - RT, Start or B done - right stick "
        "moves - L3 / R3 size");
    ImGui::End();
    // Cleared only after the rows are drawn, because drawKeyRows reads it to place the first
    // focus.
    keyboard.justOpened = false;

    // If both flags were set in one frame, done wins.
    if (done) {
        finishKeyboard();
    } else if (cancel) {
        closeKeyboard();
    }
}

}  // namespace qn::input
