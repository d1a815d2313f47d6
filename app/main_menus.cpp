/*
 * Holds the File and Settings rows as tables and draws the three menus with ImGui from these
 * tables and from helpTopics(). A File row runs its action directly, a Settings row goes through
 * chooseSettingsItem, and a Help row passes its index to showHelpTopic. The draw functions run
 * again for each frame in which their menu is open, so the rebuild row, kept out of the table,
 * appears and goes with the library's state.
 */
#include "app/main_menus.h"

#include <imgui.h>

#include "app/help_topics.h"
#include "app/library_damage.h"
#include "app/main_window.h"
#include "app/ui/first_run_checks.h"
#include "app/ui/messages.h"
#include "app/ui/shell.h"
#include "app/ui/sounds.h"
#include "foundation/paths.h"
#include "library/ui/library_tab.h"

namespace qn {
namespace {

void openFirstRunChecks() {
    input::firstRunChecksOpen = true;
}

}  // namespace

void openDataFolder() {
    ui::revealOrSay("Open Data Folder", dataFolder());
}

void exitProgram() {
    requestMainWindowClose();
}

// The table is built on the first call and then kept, so references to its rows stay valid between
// frames.
const std::vector<MenuItem>& fileMenuItems() {
    static const std::vector<MenuItem> items = {
        {"Open Data Folder", openDataFolder},
        {nullptr, nullptr},
        {"Exit", exitProgram},
    };
    return items;
}

const std::vector<MenuItem>& settingsMenuItems() {
    static const std::vector<MenuItem> items = {
        {"Cover Art and Metadata...", openCoverArtSection},
        {"Support...", openSupportSection},
        {"Storefront Manager...", openStorefrontManagerSection},
        {"ROMM...", openRommSection},
        {nullptr, nullptr},
        {"First-Run Checks...", openFirstRunChecks},
        {nullptr, nullptr},
        {"Sound Effects...", sounds::openSettingsPage},
    };
    return items;
}

// A separator has a null action and returns early, before the sound.
void chooseSettingsItem(const MenuItem& item) {
    if (item.action == nullptr) return;
    item.action();
    sounds::play(sounds::Event::Settings);
}

// An index past the last topic queues nothing; with eight topics, 7 is the last that does.
void showHelpTopic(size_t index) {
    const std::vector<HelpTopic>& topics = helpTopics();
    if (index < topics.size()) ui::showHelp(topics[index].title, topics[index].body);
}

void drawFileMenu() {
    // While the library file is damaged nothing is saved into it: the way out stays at hand.
    if (libraryRebuildOffered()) {
        // The last argument greys the row out during a rebuild, so a second one can't be started
        // from here.
        if (ImGui::MenuItem("Rebuild Library...", nullptr, false, !libraryRebuildRunning())) offerLibraryRebuild();
        ImGui::Separator();
    }
    for (const MenuItem& item : fileMenuItems()) {
        if (item.label == nullptr) {
            ImGui::Separator();
            continue;
        }
        // "Exit" shows the desktop's usual close shortcut; the window manager handles the keys.
        const char* shortcut = item.action == exitProgram ? "Alt+F4" : nullptr;
        if (ImGui::MenuItem(item.label, shortcut)) item.action();
    }
}

void drawSettingsMenu() {
    for (const MenuItem& item : settingsMenuItems()) {
        // Tested before MenuItem, which needs a real label.
        if (item.label == nullptr) {
            ImGui::Separator();
        } else if (ImGui::MenuItem(item.label)) {
            chooseSettingsItem(item);
        }
    }
}

void drawHelpMenu() {
    const std::vector<HelpTopic>& topics = helpTopics();
    for (size_t i = 0; i < topics.size(); ++i) {
        if (ImGui::MenuItem(topics[i].title)) showHelpTopic(i);
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Open Quarn Data Folder")) openDataFolder();
}

}  // namespace qn
