#pragma once
// The keys the help text gives one meaning everywhere ("Arrow keys move like the D-pad, Enter acts
// like A, Esc like B"): accepting and going back from the pad or the keyboard, and the move that
// ImGui's navigation was asked for this frame, which a screen may take over. UI thread only.
#include <imgui.h>

namespace qn::ui {

// The pad's A, Enter or keypad Enter went down this frame (no repeat); not while a text field takes
// the keys (Enter confirms the text there).
bool acceptPressed();
// The pad's B or Escape went down this frame (no repeat); not while a text field takes the keys
// (Escape gives up the edit there).
bool backPressed();
// The direction of the move ImGui's navigation was asked for this frame by the arrow keys, the
// D-pad or the left stick; ImGuiDir_None for none (moves by Tab are not counted).
ImGuiDir navigationMoveAsked();
// Drops this frame's move, for a screen that puts the focus somewhere itself.
void cancelNavigationMove();

}  // namespace qn::ui
