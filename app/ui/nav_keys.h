#pragma once
// The keys the help text gives one meaning everywhere ("Arrow keys move like the D-pad, Enter acts
// like A, Esc like B"): accepting and going back from the pad or the keyboard, whose the keys of a
// frame are, and the move that ImGui's navigation was asked for this frame, which a screen may take
// over. UI thread only.
#include <imgui.h>

namespace qn::ui {

// The keys of a frame belong to the window that held the navigation when the frame began, before
// they moved or closed anything: a menu item or a popup's button chosen with Enter closes in the
// frame it takes the key and hands the focus back at once, and the window that gets it must not
// act on the same key too. Call once for each ImGui context, after creating it.
void noteKeyOwnerEachFrame();
// The current window's root held the navigation when this frame began (a popup, a menu and a
// window of its own are roots). Contexts without the note answer for the navigation as it is now.
bool keysReachCurrentRoot();
// The current window itself held the navigation when this frame began.
bool keysReachCurrentWindow();

// The pad's A, Enter or keypad Enter went down this frame (no repeat) and reaches the current
// window's root; not while a text field takes the keys (Enter confirms the text there).
bool acceptPressed();
// The pad's B or Escape went down this frame (no repeat) and reaches the current window's root;
// not while a text field takes the keys (Escape gives up the edit there).
bool backPressed();
// Enter or keypad Enter went down this frame (no repeat), whoever takes it.
bool enterPressed();
// The direction of the move ImGui's navigation was asked for this frame by the arrow keys, the
// D-pad or the left stick; ImGuiDir_None for none (moves by Tab are not counted).
ImGuiDir navigationMoveAsked();
// Drops this frame's move, for a screen that puts the focus somewhere itself.
void cancelNavigationMove();

}  // namespace qn::ui
