#pragma once

namespace qn::ui {

// Installs the dark theme with its orange accent, every size multiplied by the scale. Each call
// starts from a fresh style, so repeated calls never compound.
void applyTheme(float scale);

}  // namespace qn::ui
