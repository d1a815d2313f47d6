#pragma once
// The on-screen keyboard that types into the shared text fields in controller mode. The user edits
// a private copy; Done writes it back into the field's string, which must still be drawn (the
// registry of text targets knows the strings drawn this frame and the last). UI thread only.
#include <cstddef>
#include <string>

#include "foundation/contracts.h"

namespace qn::input {

struct KeyboardState {
    bool open = false;
    std::string* target = nullptr;
    std::string label;
    std::string text;
    size_t cursor = 0;  // a byte offset at the start of a UTF-8 sequence
    bool multiline = false;
    bool shift = false;
    bool justOpened = false;
};

KeyboardState& keyboardState() QN_REQUIRES(uiThread);
bool keyboardOpen();

// Every shared text field registers its string each time it is drawn.
void registerTextTarget(std::string* target);
// Once per frame (first step of the input-mode update): this frame's registrations become the last.
void rotateTextTargets();
bool isLiveTarget(const std::string* target);

// Opens the keyboard for the field; only in controller mode and while the keyboard is closed.
void openKeyboard(std::string* target, const char* label, bool multiline) QN_REQUIRES(uiThread);
void closeKeyboard();

// Editing the working copy.
void insertAtCursor(const std::string& s);
void deleteBeforeCursor();
void cursorLeft();
void cursorRight();
// Done: the text goes into the field when it is still drawn; the keyboard closes either way.
void finishKeyboard();

// The characters of key row 0-3 on the normal or shift layer.
const char* const* keyRow(int row, bool shift, int& count);
// "Keyboard.Scale" as drawn (0.7 to 1.4), and one L3 (-1) or R3 (+1) step of it, stored.
float keyboardScale();
void stepKeyboardScale(int direction);

}  // namespace qn::input
