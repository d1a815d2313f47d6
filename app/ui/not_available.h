#pragma once
// What a page or window draws while the part of Quarn behind it is not in this build: one plain
// sentence saying so. Deliberately free of ImGui types so any screen folder can call it.
#include <string>

#include "foundation/contracts.h"

namespace qn::ui {

void drawNotAvailable(const std::string& sentence) QN_REQUIRES(uiThread);

}  // namespace qn::ui
