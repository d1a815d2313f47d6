#pragma once
// "+ Add Game": a program, shortcut or any other file becomes a PC game of the library.
#include <string>
#include <vector>

#include "app/ui/file_dialogs.h"
#include "foundation/contracts.h"

namespace qn {

// The picker's filters for a PC game: programs, scripts and desktop entries, then every file
// (programs here seldom have an extension).
std::vector<ui::FileFilter> pcGameFileFilters();

// Asks for the file, then adds it (see addPcGameAt). UI thread.
void addPcGame() QN_REQUIRES(uiThread);

// The title of a PC game added from this file: its name without the extension, or, for a launch
// script with a name every game uses (start.sh, run.sh, launch.sh, play.sh, AppRun...), the name of
// the folder that holds it (passing over folders such as "bin"); "PC Game" when that is empty.
std::string pcGameTitle(const std::string& path);

enum class AddPcGameResult { Added, AlreadyInLibrary, NotSaved, NotUtf8 };
// Adds the file as a new PC game, allowed again if it was blocked, and selects it and scrolls the
// grid to it; a file that any game of the library already has, or whose path is not valid UTF-8,
// is refused with a message and changes nothing. Takes the store lock for the whole check-and-add.
AddPcGameResult addPcGameAt(const std::string& chosenPath) QN_REQUIRES(uiThread);

}  // namespace qn
