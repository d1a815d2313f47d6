#include "library/ui/add_pc_game.h"

#include <mutex>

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

void addPcGame() QN_REQUIRES(uiThread) {
    const auto chosen = ui::pickFile("Choose a PC game (program, shortcut or file)", pcGameFileFilters(), "");
    if (chosen) addPcGameAt(*chosen);
}

AddPcGameResult addPcGameAt(const std::string& chosenPath) QN_REQUIRES(uiThread) {
    const std::string path = normalizePath(chosenPath);
    Store& store = Store::instance();
    std::lock_guard<StoreMutex> lock(store.mutex);
    const std::string key = pathKey(path);
    for (const Game& game : store.games) {
        if (pathKey(game.romPath) == key) {
            ui::showMessage("Add Game", "That game is already in your library.");
            return AddPcGameResult::AlreadyInLibrary;
        }
    }
    unblockGame(path);
    Game game;
    game.id = newGuid();
    game.title = trim(fileStem(path));
    if (game.title.empty()) game.title = "PC Game";
    game.romPath = path;
    game.sortOrder = store.nextGameSortOrder();
    game.dateAdded = nowSeconds();
    // A write that fails is reported by the store itself; there is then nothing to select.
    if (!store.upsertGame(game)) return AddPcGameResult::NotSaved;
    LibraryState& state = libraryState();
    state.selectedGameId = game.id;
    state.scrollToGameId = game.id;
    return AddPcGameResult::Added;
}

}  // namespace qn
