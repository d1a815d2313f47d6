/*
 * Keeps the state of the one on-screen keyboard and edits its private text as UTF-8 bytes. Opening
 * copies the field's string in, the editing functions change text and cursor together, and
 * finishing copies the text back only if the field's address is still registered. Registrations
 * live in two sets that rotate, so a field stops being live at the second rotation after it was
 * last drawn.
 */
#include "app/ui/onscreen_keyboard.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/settings.h"

namespace qn::input {
namespace {

KeyboardState keyboard;
std::set<std::string*> currentTextTargets;
std::set<std::string*> previousTextTargets;

const char* const kNormal0[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "="};
const char* const kNormal1[] = {"q", "w", "e", "r", "t", "y", "u", "i", "o", "p", "[", "]"};
const char* const kNormal2[] = {"a", "s", "d", "f", "g", "h", "j", "k", "l", ";", "'", "\\"};
const char* const kNormal3[] = {"z", "x", "c", "v", "b", "n", "m", ",", ".", "/"};
const char* const kShift0[] = {"!", "@", "#", "$", "%", "^", "&", "*", "(", ")", "_", "+"};
const char* const kShift1[] = {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "{", "}"};
const char* const kShift2[] = {"A", "S", "D", "F", "G", "H", "J", "K", "L", ":", "\"", "|"};
const char* const kShift3[] = {"Z", "X", "C", "V", "B", "N", "M", "<", ">", "?"};

// UTF-8 continuation bytes have the top bits 10: 0xA9 masks to 0x80 and matches, while the lead
// byte 0xC3 masks to 0xC0 and does not.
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
    // After the swap this set holds the registrations from two rotations ago, which are dropped
    // here.
    currentTextTargets.clear();
}

bool isLiveTarget(const std::string* target) {
    // The cast only matches the set's key type; the address is compared and the string is never
    // read.
    auto* key = const_cast<std::string*>(target);
    return currentTextTargets.count(key) != 0 || previousTextTargets.count(key) != 0;
}

void openKeyboard(std::string* target, const char* label, bool multiline) QN_REQUIRES(uiThread) {
    // A second request while the keyboard is open is ignored, so it cannot discard the edit in
    // progress.
    if (!ui::windowState().controllerMode || keyboard.open) return;
    keyboard = KeyboardState{};
    keyboard.open = true;
    keyboard.target = target;
    keyboard.label = label != nullptr ? label : "";
    // Strips the marker only at the very start: "##Search" becomes "Search", while "Name##id"
    // stays as it is.
    if (keyboard.label.rfind("##", 0) == 0) keyboard.label.erase(0, 2);
    if (target != nullptr && target != &keyboard.text) keyboard.text = *target;
    keyboard.cursor = keyboard.text.size();
    keyboard.multiline = multiline;
    keyboard.justOpened = true;
}

void closeKeyboard() {
    keyboard = KeyboardState{};
}

// The cursor must not lie beyond the text, or std::string::insert throws; code that replaces the
// text has to set the cursor too.
void insertAtCursor(const std::string& s) {
    keyboard.text.insert(keyboard.cursor, s);
    keyboard.cursor += s.size();
}

// Steps back over continuation bytes to the lead byte and erases the whole character: in
// "h\xC3\xA9" with the cursor at 3, start goes from 2 to 1 and two bytes go.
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
    // Liveness is checked before the pointer is written through, since the field's string may be
    // gone by now.
    if (keyboard.target != nullptr && keyboard.target != &keyboard.text && isLiveTarget(keyboard.target)) {
        *keyboard.target = keyboard.text;
    }
    closeKeyboard();
}

const char* const* keyRow(int row, bool shift, int& count) {
    static const char* const* const normal[] = {kNormal0, kNormal1, kNormal2, kNormal3};
    static const char* const* const shifted[] = {kShift0, kShift1, kShift2, kShift3};
    row = std::clamp(row, 0, 3);
    // The bottom row is shorter, so callers must loop to count and not to a fixed 12.
    count = row == 3 ? 10 : 12;
    return shift ? shifted[row] : normal[row];
}

float keyboardScale() {
    return std::clamp(static_cast<float>(Settings::instance().getDouble("Keyboard.Scale", 1.0)), 0.7f, 1.4f);
}

void stepKeyboardScale(int direction) {
    const float s = keyboardScale();
    // Steps from the clamped value, not the stored one: a stored 2.0 reads as 1.4 and one step
    // down stores about 1.3.
    const float next = direction < 0 ? std::max(s - 0.1f, 0.7f) : std::min(s + 0.1f, 1.4f);
    Settings::instance().set("Keyboard.Scale", static_cast<double>(next));
}

}  // namespace qn::input
