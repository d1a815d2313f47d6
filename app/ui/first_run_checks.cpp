#include "app/ui/first_run_checks.h"

#include <imgui.h>

#include "app/ui/not_available.h"
#include "app/ui/window_state.h"

// The checks themselves are not part of this build yet: the window opens and says so.
namespace qn::input {

bool firstRunChecksOpen = false;

void drawFirstRunChecks() {
    if (!firstRunChecksOpen) return;
    ImGui::SetNextWindowSize(ImVec2(ui::scale(520.0f), ui::scale(200.0f)), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("First-Run Checks", &firstRunChecksOpen, ImGuiWindowFlags_NoCollapse)) {
        ui::drawNotAvailable("The first-run checks are not available in this version of Quarn yet.");
    }
    ImGui::End();
}

}  // namespace qn::input
