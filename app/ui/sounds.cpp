#include "app/ui/sounds.h"

#include <imgui.h>

#include "app/ui/not_available.h"
#include "app/ui/window_state.h"

// Interface sounds are not part of this build yet: events stay silent and the window says so.
namespace qn::sounds {
namespace {
bool pageOpen = false;
}

void play(Event) {}

void playDeferred() {}

void openSettingsPage() {
    pageOpen = true;
}

void drawSettingsPage() {
    if (!pageOpen) return;
    ImGui::SetNextWindowSize(ImVec2(ui::scale(520.0f), ui::scale(200.0f)), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Sound Effects", &pageOpen, ImGuiWindowFlags_NoCollapse)) {
        ui::drawNotAvailable("Sound effects are not available in this version of Quarn yet.");
    }
    ImGui::End();
}

}  // namespace qn::sounds
