#pragma once
// The menu bar's File, Settings and Help menus. Each item's action is a plain function, so what a
// menu does can be run without drawing it.
#include <cstddef>
#include <vector>

namespace qn {

// One row of a menu: a label and what choosing it does; a null label is a separator.
struct MenuItem {
    const char* label;
    void (*action)();
};

const std::vector<MenuItem>& fileMenuItems();
const std::vector<MenuItem>& settingsMenuItems();

// File and Help menus: reveals the data folder in the file manager (creating it first).
void openDataFolder();
// File > Exit: closes the main window as its close button does.
void exitProgram();
// A Settings item: its action, then the settings sound.
void chooseSettingsItem(const MenuItem& item);
// A Help topic: queues it as a help message.
void showHelpTopic(size_t index);

// Inside the open menus.
void drawFileMenu();
void drawSettingsMenu();
void drawHelpMenu();

}  // namespace qn
