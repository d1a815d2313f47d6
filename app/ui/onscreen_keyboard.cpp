#include "app/ui/onscreen_keyboard.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "app/ui/imgui_compat.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/settings.h"

namespace qn::input {
namespace {

KeyboardState keyboard;
std::set<std::string*> currentTextTargets;
std::set<std::string*> previousTextTargets;

float offsetX = 0.0f, offsetY = 0.0f;
bool offsetsLoaded = false;
bool dragging = false;

const char* const kNormal0[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "="};
const char* const kNormal1[] = {"q", "w", "e", "r", "t", "y", "u", "i", "o", "p", "[", "]"};
const char* const kNormal2[] = {"a", "s", "d", "f", "g", "h", "j", "k", "l", ";", "'", "\\"};
const char* const kNormal3[] = {"z", "x", "c", "v", "b", "n", "m", ",", ".", "/"};
const char* const kShift0[] = {"!", "@", "#", "$", "%", "^", "&", "*", "(", ")", "_", "+"};
const char* const kShift1[] = {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "{", "}"};
const char* const kShift2[] = {"A", "S", "D", "F", "G", "H", "J", "K", "L", ":", "\"", "|"};
const char* const kShift3[] = {"Z", "X", "C", "V", "B", "N", "M", "<", ">", "?"};

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

KeyboardState& keyboardState() {
    return keyboard;
}

bool keyboardOpen() {
    return keyboard.open;
}

void registerTextTarget(std::string* target) {
    currentTextTargets.insert(target);
}

void rotateTextTargets() {
    previousTextTargets.swap(currentTextTargets);
    currentTextTargets.clear();
}

bool isLiveTarget(const std::string* target) {
    auto* key = const_cast<std::string*>(target);
    return currentTextTargets.count(key) != 0 || previousTextTargets.count(key) != 0;
}

void openKeyboard(std::string* target, const char* label, bool multiline) QN_REQUIRES(uiThread) {
    if (!ui::windowState().controllerMode || keyboard.open) return;
    keyboard = KeyboardState{};
    keyboard.open = true;
    keyboard.target = target;
    keyboard.label = label != nullptr ? label : "";
    if (keyboard.label.rfind("##", 0) == 0) keyboard.label.erase(0, 2);
    if (target != nullptr && target != &keyboard.text) keyboard.text = *target;
    keyboard.cursor = keyboard.text.size();
    keyboard.multiline = multiline;
    keyboard.justOpened = true;
}

void closeKeyboard() {
    keyboard = KeyboardState{};
}

void insertAtCursor(const std::string& s) {
    keyboard.text.insert(keyboard.cursor, s);
    keyboard.cursor += s.size();
}

void deleteBeforeCursor() {
    if (keyboard.cursor == 0) return;
    size_t start = keyboard.cursor - 1;
    while (start > 0 && isContinuation(keyboard.text[start])) --start;
    keyboard.text.erase(start, keyboard.cursor - start);
    keyboard.cursor = start;
}

void cursorLeft() {
    if (keyboard.cursor == 0) return;
    --keyboard.cursor;
    while (keyboard.cursor > 0 && isContinuation(keyboard.text[keyboard.cursor])) --keyboard.cursor;
}

void cursorRight() {
    if (keyboard.cursor >= keyboard.text.size()) return;
    ++keyboard.cursor;
    while (keyboard.cursor < keyboard.text.size() && isContinuation(keyboard.text[keyboard.cursor])) ++keyboard.cursor;
}

void finishKeyboard() {
    if (keyboard.target != nullptr && keyboard.target != &keyboard.text && isLiveTarget(keyboard.target)) {
        *keyboard.target = keyboard.text;
    }
    closeKeyboard();
}

const char* const* keyRow(int row, bool shift, int& count) {
    static const char* const* const normal[] = {kNormal0, kNormal1, kNormal2, kNormal3};
    static const char* const* const shifted[] = {kShift0, kShift1, kShift2, kShift3};
    row = std::clamp(row, 0, 3);
    count = row == 3 ? 10 : 12;
    return shift ? shifted[row] : normal[row];
}

float keyboardScale() {
    return std::clamp(static_cast<float>(Settings::instance().getDouble("Keyboard.Scale", 1.0)), 0.7f, 1.4f);
}

void stepKeyboardScale(int direction) {
    const float s = keyboardScale();
    const float next = direction < 0 ? std::max(s - 0.1f, 0.7f) : std::min(s + 0.1f, 1.4f);
    Settings::instance().set("Keyboard.Scale", static_cast<double>(next));
}

namespace {

// Where the keyboard goes: bottom centre, moved by the stored offsets; wide enough for a row of
// twelve keys. The width of one key.
float placeKeyboardWindow(float scale) QN_REQUIRES(uiThread) {
    if (!offsetsLoaded) {
        offsetsLoaded = true;
        offsetY = static_cast<float>(Settings::instance().getDouble("Keyboard.OffsetY", 0.0));
        offsetX = static_cast<float>(Settings::instance().getDouble("Keyboard.OffsetX", 0.0));
    }
    const ImGuiIO& io = ImGui::GetIO();
    // Stored offsets keep to the range the stick moves in, however the file was edited.
    offsetX = std::clamp(offsetX, -0.5f * io.DisplaySize.x, 0.5f * io.DisplaySize.x);
    offsetY = std::clamp(offsetY, -0.6f * io.DisplaySize.y, 0.0f);
    ImGui::SetNextWindowPos(ImVec2(0.5f * io.DisplaySize.x + offsetX, io.DisplaySize.y - ui::scale(20.0f) + offsetY),
                            ImGuiCond_Always, ImVec2(0.5f, 1.0f));
    // 760 scaled pixels, or wider where the theme's spacing needs it: the indented rows of twelve keys
    // must fit whole.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float keyWidth = ui::scale(52.0f) * scale;
    const float widestRow = 2.0f * style.WindowPadding.x + 12.5f * keyWidth + 11.0f * style.ItemSpacing.x;
    ImGui::SetNextWindowSize(ImVec2(std::max(ui::scale(760.0f) * scale, widestRow), 0.0f), ImGuiCond_Always);
    return keyWidth;
}

// The text being typed, with the cursor.
void drawPreview(float scale) QN_REQUIRES(uiThread) {
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.12f, 0.12f, 0.14f, 1.0f));
    // 1.86's child frame: a child region drawn in the frame style.
    ImGui::BeginChildFrame(ImGui::GetID("preview"),
                           ImVec2(-1.0f, ui::scale(keyboard.multiline ? 70.0f : 34.0f) * scale));
    ui::textWrapped(keyboard.text.substr(0, keyboard.cursor) + "|" + keyboard.text.substr(keyboard.cursor));
    ImGui::EndChildFrame();
    ImGui::PopStyleColor();
}

void drawKeyRows(float kw) {
    for (int r = 0; r < 4; ++r) {
        int count = 0;
        const char* const* keys = keyRow(r, keyboard.shift, count);
        const float indent = r * kw * 0.25f;
        if (indent > 0.0f) ImGui::Indent(indent);
        for (int i = 0; i < count; ++i) {
            if (i > 0) ImGui::SameLine();
            ImGui::PushID(r * 100 + i);
            if (keyboard.justOpened && r == 1 && i == 0) ImGui::SetKeyboardFocusHere();
            if (ImGui::Button(keys[i], ImVec2(kw, kw))) insertAtCursor(keys[i]);
            ImGui::PopID();
        }
        if (indent > 0.0f) ImGui::Unindent(indent);
    }
}

// Shift, Space, Delete, Clear, New line, Cancel and Done.
void drawActionRow(float kw, bool& done, bool& cancel) {
    if (ImGui::Button(keyboard.shift ? "abc" : "Shift", ImVec2(1.6f * kw, kw))) keyboard.shift = !keyboard.shift;
    ImGui::SameLine();
    if (ImGui::Button("Space", ImVec2(5.0f * kw, kw))) insertAtCursor(" ");
    ImGui::SameLine();
    if (ImGui::Button("Delete", ImVec2(1.6f * kw, kw))) deleteBeforeCursor();
    ImGui::SameLine();
    if (ImGui::Button("Clear", ImVec2(1.4f * kw, kw))) {
        keyboard.text.clear();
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
void handlePadKeys(bool& done) QN_REQUIRES(uiThread) {
    using compat::GamepadKey;
    if (compat::isGamepadKeyPressed(GamepadKey::FaceLeft, false)) deleteBeforeCursor();
    if (compat::isGamepadKeyPressed(GamepadKey::FaceUp, false)) insertAtCursor(" ");
    if (compat::isGamepadKeyPressed(GamepadKey::L1, true)) cursorLeft();
    if (compat::isGamepadKeyPressed(GamepadKey::R1, true)) cursorRight();
    if (compat::isGamepadKeyPressed(GamepadKey::L2, false)) keyboard.shift = !keyboard.shift;
    if (compat::isGamepadKeyPressed(GamepadKey::R2, false) || compat::isGamepadKeyPressed(GamepadKey::Start, false) ||
        compat::isGamepadKeyPressed(GamepadKey::FaceRight, false)) {
        done = true;
    }
    if (compat::isGamepadKeyPressed(GamepadKey::L3, false)) {
        stepKeyboardScale(-1);
    } else if (compat::isGamepadKeyPressed(GamepadKey::R3, false)) {
        stepKeyboardScale(+1);
    }
    const ImGuiIO& io = ImGui::GetIO();
    const float dx = compat::gamepadKeyValue(GamepadKey::RStickRight) - compat::gamepadKeyValue(GamepadKey::RStickLeft);
    const float dy = compat::gamepadKeyValue(GamepadKey::RStickDown) - compat::gamepadKeyValue(GamepadKey::RStickUp);
    if (std::fabs(dx) > 0.15f || std::fabs(dy) > 0.15f) {
        dragging = true;
        offsetX += dx * ui::scale(900.0f) * io.DeltaTime;
        offsetY += dy * ui::scale(900.0f) * io.DeltaTime;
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
    if (!keyboard.open) return;
    if (!isLiveTarget(keyboard.target) && !keyboard.justOpened) {
        closeKeyboard();
        return;
    }
    const float scale = keyboardScale();
    const float kw = placeKeyboardWindow(scale);
    if (keyboard.justOpened) ImGui::SetNextWindowFocus();
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    if (!ImGui::Begin("On-screen keyboard", nullptr, flags)) {
        ImGui::End();
        keyboard.justOpened = false;
        return;
    }
    if (!keyboard.label.empty()) ui::textDisabledWrapped(keyboard.label);
    drawPreview(scale);
    drawKeyRows(kw);
    bool done = false, cancel = false;
    drawActionRow(kw, done, cancel);
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) handlePadKeys(done);
    ui::textDisabledWrapped(
        "A types - X deletes - Y space - LB / RB move the cursor - LT capitals - RT, Start or B done - right stick "
        "moves - L3 / R3 size");
    ImGui::End();
    keyboard.justOpened = false;

    if (done) {
        finishKeyboard();
    } else if (cancel) {
        closeKeyboard();
    }
}

}  // namespace qn::input
