/*
 * Draws one sentence as wrapped, disabled text below a scaled gap, and undoes its indent so later
 * widgets keep their margin.
 */
#include "app/ui/not_available.h"

#include <imgui.h>

#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"

namespace qn::ui {

void drawNotAvailable(const std::string& sentence) QN_REQUIRES(uiThread) {
    ImGui::Dummy(ImVec2(0.0f, scale(24.0f)));
    ImGui::Indent(scale(24.0f));
    textDisabledWrapped(sentence);
    ImGui::Unindent(scale(24.0f));
}

}  // namespace qn::ui
