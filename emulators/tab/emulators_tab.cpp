/*
 * Draws the Emulators page each frame: the add form, the configured emulators and the launch
 * arguments editor as collapsible sections in one child region, then the page's windows. The
 * sections and windows share the tab's state record, so a button in a section can open a window
 * that is drawn later in the same frame. The store is locked here just for the list of profiles.
 */
#include "emulators/tab/emulators_tab.h"

#include <mutex>

#include <imgui.h>

#include "app/ui/imgui_compat.h"
#include "app/ui/messages.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "emulators/tab/emulators_tab_state.h"
#include "emulators/tab/add_emulator_panel.h"
#include "emulators/tab/edit_emulator_dialog.h"
#include "emulators/tab/emulator_card.h"
#include "emulators/tab/emulator_import_export.h"
#include "emulators/tab/import_conflict_window.h"
#include "emulators/tab/launch_arguments_editor.h"
#include "emulators/tab/link_emulators_dialog.h"
#include "emulators/tab/profile_cards.h"
#include "foundation/contracts.h"
#include "library/model/store.h"

namespace qn {
namespace {

constexpr const char* kHelpTitle = "Default Launch Arguments help";

std::string launchArgumentsHelp() {
    return "RetroArch cores on Linux\n"
           "RetroArch looks a core's file name up in its core folder: Debian's packages put cores in "
           "/usr/lib/x86_64-linux-gnu/libretro, RetroArch's own builds use ~/.config/retroarch/cores. Quarn writes "
           "the catalog's -L \"cores/....dll\" as that file name (mgba_libretro.so), and a preset whose core is in "
           "no core folder shows an orange ! that names its Debian package. For a core elsewhere, write its full "
           "path. Steam installs of RetroArch keep cores under steamapps/common/RetroArch/cores.\n"
           "\n"
           "Example launch arguments:\n"
           "-L \"mgba_libretro.so\" --fullscreen \"{ImagePath}\"\n"
           "\n"
           "RPCS3 edge case\n"
           "If RPCS3 is already open, launching a different PS3 game from this library may not switch games "
           "reliably. Workaround: close RPCS3 first, then launch the other PS3 game from the library.";
}

void drawConfiguredSection() QN_REQUIRES(uiThread) {
    // The buttons and the result line come before the lock attempt, so they stay on screen while
    // another thread holds the store.
    if (ImGui::Button("Import")) importConfiguredEmulators();
    ImGui::SameLine();
    if (ImGui::Button("Export")) exportConfiguredEmulators();
    const EmulatorsTabState& state = emulatorsTabState();
    if (!state.statusText.empty()) ui::textDisabledWrapped(state.statusText);

    Store& store = Store::instance();
    // A waiting lock would freeze the frame for as long as the other thread works; the list
    // returns in a later frame instead.
    if (!store.mutex.try_lock()) {
        ui::textDisabledWrapped("Updating the library...");
        return;
    }
    // Takes over the lock that try_lock already got and releases it on return; locking again here
    // would leave one lock unreleased.
    StoreLock lock(store.mutex, std::adopt_lock);
    ui::textDisabledWrapped(
        "Drag profiles by their handle or use the arrows to reorder them. The Library sidebar uses the same order.");
    if (store.emulators.empty()) ui::textDisabledWrapped("No emulators yet. Add one above.");
    ImGui::Separator();
    drawProfileCards(store);
}

}  // namespace

void drawEmulatorsTab() QN_REQUIRES(uiThread) {
    compat::BeginChild("emulators", ImVec2(0.0f, 0.0f), compat::ChildFlags_NavFlattened, 0);
    if (ImGui::CollapsingHeader("Add emulator", ImGuiTreeNodeFlags_DefaultOpen)) drawAddEmulatorPanel();
    if (ImGui::CollapsingHeader("Configured", ImGuiTreeNodeFlags_DefaultOpen)) drawConfiguredSection();
    // The result is kept so that the help button can join the header's line before the editor
    // draws below it.
    const bool argumentsOpen = ImGui::CollapsingHeader("Default Launch Arguments");
    ImGui::SameLine();
    if (ImGui::SmallButton("(?)##dlahelp")) ui::showHelp(kHelpTitle, launchArgumentsHelp());
    if (argumentsOpen) drawLaunchArgumentsEditor();
    // ImGui needs EndChild whatever BeginChild returned.
    ImGui::EndChild();

    // Outside the sections, so collapsing one does not hide an open window.
    drawEditEmulatorWindow();
    drawLinkWindow();
    drawImportConflictWindow();
}

}  // namespace qn
