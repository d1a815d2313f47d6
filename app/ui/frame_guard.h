#pragma once
// The frame's drawing, kept from ending the program when a change the user made cannot be stored:
// the store refuses a text that is not UTF-8, or a stored value of the wrong type, by throwing a
// JSON error and changing nothing. Such an error ends that frame's drawing early; the windows
// left open are closed the way Dear ImGui recovers from them, and a message says what happened.
#include <functional>

namespace qn::ui {

// UI thread, between NewFrame and Render.
void drawGuardingStoreErrors(const std::function<void()>& draw);

}  // namespace qn::ui
