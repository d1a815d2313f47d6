#include "emulators/launch_game.h"

#include <algorithm>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "emulators/catalog_match.h"
#include "emulators/launch_template.h"
#include "emulators/launcher.h"
#include "emulators/retroarch_cores.h"
#include "foundation/ids.h"
#include "foundation/log.h"
#include "foundation/missing_drive.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/store.h"
#include "platform/process.h"

namespace qn {
namespace {

// The default member of the link group the emulator belongs to, when it is in one. A group is
// two or more emulators carrying the same group id, in name order; its default is the first one
// flagged as default, else the first, and a group whose default has no platform is not a group.
const Emulator* linkGroupDefault(Store& store, const std::string& emulatorId) QN_REQUIRES(store.mutex) {
    const Emulator* emulator = store.findEmulator(emulatorId);
    if (emulator == nullptr || emulator->linkGroupIDString.empty()) return nullptr;
    std::vector<const Emulator*> members;
    for (const Emulator& candidate : store.emulators) {
        if (candidate.linkGroupIDString == emulator->linkGroupIDString) members.push_back(&candidate);
    }
    if (members.size() < 2) return nullptr;
    std::stable_sort(members.begin(), members.end(), [](const Emulator* a, const Emulator* b) {
        return naturalCompare(a->name, b->name) < 0;
    });
    const auto flagged = std::find_if(members.begin(), members.end(),
                                      [](const Emulator* member) { return member->isLinkGroupDefault; });
    const Emulator* chosen = flagged != members.end() ? *flagged : members.front();
    if (!chosen->screenScraperSystemId) {
        const auto platform = emulatorPlatform(chosen);
        if (!platform || !platform->systemId) return nullptr;
    }
    return chosen;
}

// What the start needs, copied under the store lock so the checks and the start run without it.
struct LaunchCopies {
    Game game;
    std::optional<Emulator> emulator;
};

std::optional<LaunchCopies> takeCopies(const std::string& gameId, const std::string& launchEmulatorId) {
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    const Game* game = store.findGame(gameId);
    if (game == nullptr) return std::nullopt;
    LaunchCopies copies{*game, std::nullopt};
    std::string emulatorId = launchEmulatorId;
    if (emulatorId.empty()) {
        emulatorId = game->emulatorIDString;
        if (const Emulator* linkedDefault = linkGroupDefault(store, emulatorId)) emulatorId = linkedDefault->id;
    }
    if (const Emulator* emulator = store.findEmulator(emulatorId)) copies.emulator = *emulator;
    return copies;
}

// A file the emulator can be started from: a program, a desktop entry, or a Windows ".exe",
// which only starts when the user's system has been set up to run such files.
bool isProgram(const std::string& path) {
    if (platform::isExecutableFile(path)) return true;
    const std::string extension = fileExtension(path);
    return (extension == "exe" || extension == "desktop") && fileExists(path);
}

void startEmulatorGame(const Emulator& emulator, const std::string& gamePath, StartSettled settled,
                       std::chrono::milliseconds quitWindow) {
    const std::string executable = normalizePath(emulator.executablePath);
    if (!isProgram(executable)) {
        settled("The emulator program is missing:\n" + executable + "\n\nFix it in the Emulators tab.");
        return;
    }
    // A desktop entry is handed files, not options: each would become a file to open, and an Exec
    // line with "%f" starts one program per file. It gets the game file alone; its options live in
    // its own Exec line. Templates made on Windows (an imported export) name Windows RetroArch cores.
    const std::vector<std::string> arguments =
        isDesktopEntry(executable)
            ? std::vector<std::string>{gamePath}
            : launchArguments(retroarch::linuxCoreTemplate(emulator.launchArgumentTemplate, executable), gamePath);
    log("Launch template=" + emulator.launchArgumentTemplate);
    log("Launch command=\"" + executable + "\" " + join(arguments, " "));
    startEmulator(emulator.name, executable, arguments, std::move(settled), quitWindow);
}

std::string startPcGame(const Game& game, const std::string& gamePath) {
    const std::string epicUri = storefrontLaunchUri(Storefront::Epic, trim(game.epicAppName));
    // Without the Epic client the game file itself is the way in; no message about the client.
    if (!epicUri.empty() && shellExecuteOpen(epicUri)) return {};
    if (platform::isExecutableFile(gamePath) || fileExtension(gamePath) == "exe") {
        return startProcess(gamePath, {});
    }
    if (shellExecuteOpen(gamePath)) return {};
    return "Linux has no app set up to open " + fileName(gamePath) + ".";
}

// Refusals and starts that settle at once come back as the text; an emulator game hands
// `settled` on and gives nothing back.
std::optional<std::string> startGame(const LaunchCopies& copies, const std::string& launchEmulatorId,
                                     StartSettled& settled, std::chrono::milliseconds quitWindow) {
    const Game& game = copies.game;
    const auto storefront = storefrontFromKey(game.librarySourceID);
    if (game.emulatorIDString.empty() && storefront && !game.storefrontGameID.empty()) {
        return launchStorefrontGame(game, *storefront, game.storefrontGameID);
    }
    const std::string gamePath = normalizePath(game.romPath);
    const std::string drive = missingDrive(gamePath);
    if (!drive.empty()) {
        return "This game is on drive " + drive + ", which isn't connected. Plug it in, then play again.";
    }
    if (!pathExists(gamePath)) return "The game file is missing:\n" + gamePath;
    if (!game.emulatorIDString.empty() || !launchEmulatorId.empty()) {
        if (!copies.emulator) return "The emulator for this game was deleted. Pick another one under Launch with.";
        startEmulatorGame(*copies.emulator, gamePath, std::move(settled), quitWindow);
        return std::nullopt;
    }
    return startPcGame(game, gamePath);
}

void storeLastPlayed(const std::string& gameId) {
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    // A job may have removed the game while it started; the start stands all the same.
    Game* game = store.findGame(gameId);
    if (game == nullptr) return;
    game->lastPlayed = nowSeconds();
    try {
        store.upsertGame(*game);
    } catch (const std::exception& error) {
        log(std::string("Could not store the last-played time: ") + error.what());
    }
}

}  // namespace

void launchGame(const std::string& gameId, const std::string& launchEmulatorId, StartSettled settled,
                std::chrono::milliseconds quitWindow) {
    const std::optional<LaunchCopies> copies = takeCopies(gameId, launchEmulatorId);
    if (!copies) {
        settled("This game is no longer in the library.");
        return;
    }
    log("Launch requested: title=" + copies->game.title + " romPath=" + copies->game.romPath);
    // The last-played time is stored before the caller hears of the start, from whichever
    // thread settles it.
    StartSettled done = [gameId, settled = std::move(settled)](const std::string& error) {
        if (error.empty()) storeLastPlayed(gameId);
        settled(error);
    };
    if (std::optional<std::string> result = startGame(*copies, launchEmulatorId, done, quitWindow)) done(*result);
}

std::string launchGame(const std::string& gameId, const std::string& launchEmulatorId) {
    auto result = std::make_shared<std::promise<std::string>>();
    std::future<std::string> settled = result->get_future();
    launchGame(gameId, launchEmulatorId, [result](const std::string& error) { result->set_value(error); });
    return settled.get();
}

}  // namespace qn
