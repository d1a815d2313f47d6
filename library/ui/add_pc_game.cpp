/*
 * Adds a PC game picked by the user, or given by path, to the library. addPcGame only asks for the
 * file and hands it to addPcGameAt, which checks the path, looks for a duplicate, stores a new
 * Game and selects it. The title comes from pcGameTitle, which falls back on folder names when the
 * file name is a generic launcher name.
 */
#include "library/ui/add_pc_game.h"

#include "app/ui/messages.h"
#include "emulators/blocked_games.h"
#include "foundation/contracts.h"
#include "foundation/ids.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/store.h"
#include "library/ui/library_state.h"

namespace qn {

std::vector<ui::FileFilter> pcGameFileFilters() {
    return {{"Programs and shortcuts", "*.desktop;*.sh;*.AppImage;*.x86_64;*.exe"}, {"All files", "*"}};
}

namespace {

// The whole trimmed stem must match, ignoring case: "Start" does, "start2" does not.
bool isLauncherName(const std::string& stem) {
    static const char* const names[] = {"start", "run", "launch", "launcher", "play", "game", "apprun",
                                        "startgame", "start-game", "start_game", "rungame", "run-game",
                                        "run_game", "launchgame", "launch-game", "launch_game"};
    const std::string lower = toLower(trim(stem));
    for (const char* name : names) {
        if (lower == name) return true;
    }
    return false;
}

// Folders inside a game's folder that hold its program, named for what they hold, not the game.
bool isProgramFolderName(const std::string& name) {
    static const char* const names[] = {"bin", "bin32", "bin64", "x86", "x86_64", "x64", "amd64", "linux",
                                        "linux64", "game"};
    const std::string lower = toLower(name);
    for (const char* n : names) {
        if (lower == n) return true;
    }
    return false;
}

}  // namespace

std::string pcGameTitle(const std::string& path) {
    std::string title = trim(fileStem(path));
    if (isLauncherName(title)) {
        std::string folder = parentPath(path);
        // For "/games/Foo/bin/start.sh" the stem is a launcher name, "bin" is skipped and "Foo"
        // becomes the title. The last condition ends the climb where a folder is its own parent.
        while (!folder.empty() && isProgramFolderName(fileName(folder)) && parentPath(folder) != folder) {
            folder = parentPath(folder);
        }
        const std::string name = trim(fileName(folder));
        // Without a usable folder name the launcher's own stem stays the title.
        if (!name.empty()) title = name;
    }
    return title.empty() ? std::string("PC Game") : title;
}

void addPcGame() QN_REQUIRES(uiThread) {
    const auto chosen = ui::pickFile("Choose a PC game (program, shortcut or file)", pcGameFileFilters(), "");
    if (chosen) addPcGameAt(*chosen);
}

AddPcGameResult addPcGameAt(const std::string& chosenPath) QN_REQUIRES(uiThread) {
    // Before anything is changed: the blocked list and the library keep only text.
    if (!ui::checkUtf8Path(chosenPath)) return AddPcGameResult::NotUtf8;
    const std::string path = normalizePath(chosenPath);
    Store& store = Store::instance();
    // Held until the function returns, so the duplicate check and the insertion happen under one
    // lock.
    StoreLock lock(store.mutex);
    const std::string key = pathKey(path);
    for (const Game& game : store.games) {
        if (pathKey(game.romPath) == key) {
            ui::showMessage("Add Game", "That game is already in your library.");
            return AddPcGameResult::AlreadyInLibrary;
        }
    }
    // Placed after the duplicate check, so a game already in the library returns before this call.
    unblockGame(path);
    Game game;
    game.id = newGuid();
    game.title = pcGameTitle(path);
    game.romPath = path;
    game.sortOrder = store.nextGameSortOrder();
    game.dateAdded = nowSeconds();
    // A write that fails is reported by the store itself; there is then nothing to select.
    if (!store.upsertGame(game)) return AddPcGameResult::NotSaved;
    LibraryState& state = libraryState();
    selectGame(state, game.id);
    state.scrollToGameId = game.id;
    return AddPcGameResult::Added;
}

}  // namespace qn
