#include "library/ui/play.h"

#include "app/ui/messages.h"
#include "app/ui/shell.h"
#include "app/ui/sounds.h"
#include "emulators/launch_game.h"
#include "foundation/contracts.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/task_queue.h"
#include "library/model/store.h"
#include "platform/desktop.h"
#include "romm/download.h"

namespace qn {

void openLog(const std::string& path) {
    QN_ASSERT(onUiThread(), "UI thread");
    // A desktop with no program for ".log" files still has a file manager, most of the time.
    if (platform::openUri(platform::fileUri(path))) return;
    if (platform::showItemInFileManager(path)) return;
    if (platform::openUri(platform::fileUri(parentPath(path)))) return;
    log("Nothing could open the log " + path + " or its folder");
    ui::sayUnopened("Open log", "No program on this computer opens the log or its folder. The log is at:", path);
}

void playGame(const std::string& gameId) {
    bool rommOnly = false;
    std::string launchWith;
    {
        Store& store = Store::instance();
        StoreLock lock(store.mutex);
        const Game* game = store.findGame(gameId);
        if (game == nullptr) return;
        // Only the game's own emulator counts here: without it the game's folder and files have
        // lost their owner, whatever "Launch with" says.
        if (!game->emulatorIDString.empty() && store.findEmulator(game->emulatorIDString) == nullptr) {
            ui::showMessage("Play",
                            "The emulator for this game is missing. Recreate or import the emulator, then run Scan Paths.");
            return;
        }
        rommOnly = game->isRommPlaceholder();
        launchWith = game->launchEmulatorIDString;
    }
    if (rommOnly) {
        // The download reports for itself and plays the game once it is here.
        romm::download(gameId, true);
        return;
    }
    // An emulator game is settled from a job once its program did not quit at once; the answer
    // is shown on the UI thread either way.
    launchGame(gameId, launchWith, [](const std::string& error) {
        ui::postToMainThread([error] {
            if (!error.empty()) {
                if (namesEmulatorOutputLog(error)) {
                    ui::showMessageWithButton("Launch failed", error, "Open log",
                                              [] { openLog(emulatorOutputLogPath()); });
                } else {
                    ui::showMessage("Launch failed", error);
                }
                return;
            }
            sounds::play(sounds::Event::Launch);
        });
    });
}

}  // namespace qn
