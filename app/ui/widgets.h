#pragma once
// Shared widgets every screen draws with: text fields bound to a std::string that cooperate with
// the on-screen keyboard, a help marker, wrapped text, the two coloured buttons, the clipboard and
// navigation focus. UI thread only.
#include <string>
#include <vector>

#include <imgui.h>

#include "foundation/contracts.h"

namespace qn::ui {

// Text fields: true when the text changed this frame (or as the caller's flags define it). A
// field's editing starts with Enter, the pad's A or a click; letters typed while it has the focus
// start it only while the field is empty, so that keys meant for something else never replace what
// the user wrote there.
bool inputText(const char* label, std::string* value, ImGuiInputTextFlags flags = 0, float width = 0.0f)
    QN_REQUIRES(uiThread);
bool inputTextWithHint(const char* label, const char* hint, std::string* value, ImGuiInputTextFlags flags = 0,
                       float width = 0.0f) QN_REQUIRES(uiThread);
bool inputTextMultiline(const char* label, std::string* value, const ImVec2& size) QN_REQUIRES(uiThread);
// A field whose text is a query (a search or a filter), not something the user keeps: letters
// typed while it has the focus start editing it whatever it holds, as typing into a search does.
bool searchField(const char* label, const char* hint, std::string* value, float width, ImGuiInputTextFlags flags = 0)
    QN_REQUIRES(uiThread);
// A search of its whole window: letters typed while nothing else of the window is being edited
// start editing it wherever the window's focus is, shown or not (after a click), as typing a path
// or a name into a file picker does. Letters with Ctrl, Alt or Super are shortcuts, not typing.
bool windowSearchField(const char* label, const char* hint, std::string* value, float width,
                       ImGuiInputTextFlags flags = 0) QN_REQUIRES(uiThread);
// The resize callback of the fields: grows or shrinks the bound string in place.
int inputTextResize(ImGuiInputTextCallbackData* data);

// "(?)" on the same line with the text as its tooltip.
void helpMarker(const char* text);
// Text broken into lines at its spaces, so that each line fits `width` in the current font (a word
// wider than that starts a line and breaks after its slashes, so a path's file name stays whole);
// its line breaks kept.
std::string brokenAtSpaces(const std::string& text, float width);
// The text as it fits `width` in the current font: cut, in whole characters, and ended with an
// ellipsis ("…") when it is wider.
std::string fittedText(const std::string& text, float width);
// An ImGui label (its id after "##") whose shown part is cut to fit `width` the same way; while it
// is cut its id is the whole label's, however much is cut.
std::string fittedLabel(const std::string& label, float width);
// Text wrapped at spaces into at most `lines` lines of `width`; the last ends in an ellipsis when
// the text goes on, and a word wider than a line is cut with one.
std::vector<std::string> wrappedLines(const std::string& text, float width, int lines);
// Text wrapped at the window's right edge, at spaces only, so a file's name is never split after a
// full stop as ImGui splits it.
void textWrapped(const std::string& text);
void textDisabledWrapped(const std::string& text);

// A slider whose value reads on its left (format, such as "Cover %.0f") instead of inside it, where
// the grab would cover it; right-aligned in a place as wide as the widest value, so the slider does
// not move while its value's width changes. The slider is the last item. True when it changed.
bool sliderWithValueBeside(const char* id, float* value, float min, float max, const char* format, float sliderWidth);
// The width the slider and its value take.
float sliderWithValueBesideWidth(float min, float max, const char* format, float sliderWidth);

// The next item goes on the same line while it fits (`itemWidth` wide), else it starts a new line,
// so that no control of a row is cut off in a narrow window or panel.
void nextOnLine(float itemWidth);
// How wide a button with the label is drawn.
float buttonWidth(const char* label);

bool dangerButton(const char* label, const ImVec2& size = ImVec2(0, 0));
bool accentButton(const char* label, const ImVec2& size = ImVec2(0, 0));

void copyToClipboard(const std::string& text);

// A path or address shown whole, wrapped, with a button that copies it (the last item).
void wrappedTextWithCopy(const std::string& text, const char* copyLabel);

// Gives keyboard and gamepad navigation focus to the last item drawn in the current window, and shows
// the navigation cursor on it; with showCursor false the cursor stays as shown or hidden as it was
// (hidden while the mouse is in use). False, changing nothing, while a modal window (a message) is
// over the current window: focusing a window under it would close it (Dear ImGui closes the modal
// above a window that takes the focus), and the keys belong to it meanwhile.
bool restoreNavFocus(bool showCursor = true);

// Whether a modal window other than the current window's own is open above it.
bool coveredByModal();

// Inside a window, after its first control: a window that opened while a modal message was over
// it (the reason it opened, told first) takes the keyboard's focus on that control once nothing
// modal is left above it, so the first Enter after the message reaches it. Clears `pending` then.
void focusOnceUncovered(bool& pending);

// Inside a window that Escape and the pad's B close ("Esc like B"): true when one of them was
// pressed this frame and the window or a child of it held the navigation when the frame began. Not
// while a text field takes the keys (Escape gives up the edit there), nor when a menu or list of the
// window had the key, which it closes first.
bool cancelPressedInWindow();

}  // namespace qn::ui
