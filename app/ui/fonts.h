#pragma once
// The interface's font set, rebuilt at start-up and whenever the display scale changes.
#include "foundation/contracts.h"

struct ImFont;

namespace qn {

// Clears ImGui's font atlas and adds the body font (with symbols merged in), the heading font and
// the small font at the given scale; sets ImGui's default font and the two font pointers of the
// window state. A missing font file falls back: body to ImGui's built-in font, the others to the body.
void loadFonts(float scale) QN_REQUIRES(uiThread);

namespace ui {
// Adds the body font with its merged symbols to the current atlas (also used by windows that run
// their own ImGui context); ImGui's built-in font when no face is installed.
ImFont* addBodyFont(float scale);
// Adds the regular or bold face at a size (logical pixels times the scale) with its merged
// symbols, for windows with type sizes of their own; null when no face is installed.
ImFont* addTextFont(bool bold, float size, float scale);
}  // namespace ui

}  // namespace qn
