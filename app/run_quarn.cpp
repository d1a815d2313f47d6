#include "app/run_quarn.h"

#include <SDL.h>
#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/background_services.h"
#include "app/command_line.h"
#include "app/frame_loop.h"
#include "app/library_damage.h"
#include "app/main_window.h"
#include "app/ui/fonts.h"
#include "app/ui/gamepad.h"
#include "app/ui/image_cache.h"
#include "app/ui/imgui_window.h"
#include "app/ui/kit_services.h"
#include "app/ui/messages.h"
#include "app/ui/theme.h"
#include "app/ui/window_state.h"
#include "covers/image_download.h"
#include "emulators/catalog.h"
#include "emulators/pc_system_migration.h"
#include "emulators/tab/emulator_card.h"
#include "extras/recommendations.h"
#include "foundation/contracts.h"
#include "foundation/encoding.h"
#include "foundation/jobs.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/status.h"
#include "foundation/task_queue.h"
#include "library/logic/library_jobs.h"
#include "library/model/library_load.h"
#include "library/model/store.h"
#include "library/ui/library_state.h"
#include "library/ui/play.h"
#include "platform/files.h"
#include "platform/single_instance.h"
#include "platform/window_system_errors.h"
#include "romm/library_actions.h"
#include "selftest/selftest.h"
#include "storefronts/ui/import_starter.h"
#include "streaming/guest/guest.h"
#include "streaming/guest/guest_settings.h"
#include "streaming/guest/headless.h"
#include "streaming/host/host.h"
#include "streaming/host/tab/streaming_tab_state.h"

namespace qn {
namespace {

// Before the window exists (or when it cannot be made) the message goes to a box of its own, and
// to the terminal for when there is no desktop to show the box on.
void showStartupError(const std::string& text, SDL_Window* owner) {
    std::fprintf(stderr, "%s\n", text.c_str());
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Quarn", messageBoxLines(text).c_str(), owner);
}

// A second start: the running launcher brings its window forward, or, where it cannot be asked,
// the user is told in a window of its own (a start from a desktop launcher has no terminal).
int handOverToRunningInstance(const std::string& lockName) {
    // The one that holds the folder may still be starting: its answer comes with its first frames.
    switch (platform::askInstanceToRaise(lockName, kRaiseAnswerWaitMs)) {
    case platform::RaiseAnswer::Raised:
        std::printf("Quarn is already running; its window was brought to the front.\n");
        return 0;
    case platform::RaiseAnswer::NotReached:
        showStartupError(alreadyRunningText(dataFolder(), false), nullptr);
        return 1;
    case platform::RaiseAnswer::NoAnswer:
        showStartupError(alreadyRunningText(dataFolder(), true), nullptr);
        return 1;
    }
    return 1;
}

// The library file opened, its rows left to load on a job; false, with the user told why, when it
// cannot be.
bool openLibrary(Store& store) {
    const std::string libraryFile = joinPath(dataFolder(), "GameLibrary.db");
    settleUnfinishedRebuild(libraryFile);
    LibraryError openError;
    if (!store.open(libraryFile, openError, Store::Load::Later)) {
        showStartupError(libraryOpenFailedText(libraryFile, openError, platform::writeProblemIn(dataFolder())),
                         nullptr);
        return false;
    }
    // Damage the load finds is told once the window is up.
    watchLibraryDamage(store);
    return true;
}

// The main window on the screen; false, with the user told why and SDL closed again, when there
// can be none.
bool openMainWindow() QN_REQUIRES(uiThread) {
    // Before SDL's connection opens, so that SDL's own handler passes X errors on to ours.
    platform::catchWindowSystemErrors([](const std::string& line) { log(line); });
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        showStartupError(std::string("Quarn could not open its window: ") + SDL_GetError(), nullptr);
        return false;
    }
    if (!ui::hasVisibleDisplay()) {
        showStartupError("Quarn could not open its window: no display is available.", nullptr);
        SDL_Quit();
        return false;
    }
    ui::WindowState& state = ui::windowState();
    state.dpiScale = displayScale(0);
    std::string error;
    if (!createMainWindow(state.dpiScale, error)) {
        log("OpenGL 3.3 window failed: " + error);
        showStartupError("Quarn needs OpenGL 3.3.", mainWindow());
        destroyMainWindow();
        SDL_Quit();
        return false;
    }
    state.window = mainWindow();
    showMainWindow();
    return true;
}

// The interface in the window, the services the screens call, and the background work.
void startInterface() QN_REQUIRES(uiThread) {
    const ui::WindowState& state = ui::windowState();
    ui::createImGuiContext();
    ui::applyTheme(state.dpiScale);
    loadFonts(state.dpiScale);
    ui::startImGuiBackends(mainWindow(), SDL_GL_GetCurrentContext());

    ui::connectKitServices({covers::cachedImagePath, host::currentBitrate, host::stepBrightness, host::suspendPc});
    storefronts::setImportStarter(runStorefrontImport);
    setShowEmulatorGames(showEmulatorInLibrary);
    romm::setLibraryActions({runRommSync, playGame, ui::postToMainThread, ui::showMessage});
    // The streaming window's "Hide IP addresses" masks the Streaming tab's addresses too.
    setAddressesHiddenReader([] { return guest::loadSettings().hideAddresses; });
    startBackgroundServices();
    controller::start();
}

// What startInterface started ends, then the window and SDL; `jobsLeftRunning` as runLauncher's.
void closeInterface(bool& jobsLeftRunning) QN_REQUIRES(uiThread) {
    controller::stop();
    jobsLeftRunning = !stopBackgroundServices();
    ui::stopImGuiBackends();
    ImGui::DestroyContext();
    ui::windowState().window = nullptr;
    destroyMainWindow();
    SDL_Quit();
}

// The launcher; `jobsLeftRunning` is set when background jobs still ran after the exit's wait.
int runLauncher(platform::InstanceLock& lock, bool& jobsLeftRunning) {
    assertUiThread();  // the thread that started the program runs its window
    Settings::instance().load();
    // Before any job may download a cover.
    covers::setPictureCheck(images::showablePicture);
    startJobRunner();

    Store& store = Store::instance();
    if (!openLibrary(store)) return 1;
    // The library loads beside the window's making; the migration needs it whole.
    const JobHandle libraryLoad = startLibraryLoad(store, migratePcWindowsSystemId);

    catalog::load(catalog::entries());
    recs::load();
    recs::refreshIfNeeded();
    log("Quarn for Linux started");

    if (!openMainWindow()) {
        // Without a window the program ends here; the jobs already posted end first, as at any exit.
        libraryLoad.cancel();
        jobsLeftRunning = !stopJobRunner(kJobsExitWait);
        store.close();
        return 1;
    }
    startInterface();
    runFrameLoop(lock);
    libraryLoad.cancel();
    closeInterface(jobsLeftRunning);
    store.close();
    return 0;
}

}  // namespace

std::string libraryOpenFailedText(const std::string& libraryFile, const LibraryError& error,
                                  platform::WriteProblem folderProblem) {
    const std::string head = "Quarn could not open its library database: " + error.plain +
                             ".\n\nThe library file is\n" + libraryFile + "\n\n";
    const std::string tail = sqliteWords(error);
    // A library that merely cannot be written is not damaged: moving it aside would only hide it.
    const std::string keep = " Quarn has not changed the library file, and it need not be moved.";
    switch (folderProblem) {
        case platform::WriteProblem::ReadOnly:
            return head + "Its folder is on a read-only file system, so Quarn cannot save anything there." + keep +
                   " Make that drive writable again (a drive the system found errors on is often made read-only "
                   "until it is checked), then start Quarn." +
                   tail;
        case platform::WriteProblem::NoSpace:
            return head + "The drive that holds its folder has no space left." + keep +
                   " Free up space on that drive, then start Quarn." + tail;
        case platform::WriteProblem::NoPermission:
            return head + "Quarn may not write in its folder." + keep +
                   " Give your user write access to that folder, then start Quarn." + tail;
        case platform::WriteProblem::None:
        case platform::WriteProblem::Other:
            break;
    }
    return head + "Quarn has not changed it. To start again with an empty library, move it (with " +
           fileName(libraryFile) + "-wal and " + fileName(libraryFile) +
           "-shm, when they are beside it) to another folder, then start Quarn. Keep the moved files: they may "
           "still be repaired." +
           tail;
}

std::string messageBoxLines(const std::string& text, size_t columns) {
    std::string out;
    size_t lineStart = 0;  // where the current output line begins
    size_t at = 0;
    while (at < text.size()) {
        const size_t wordEnd = std::min(text.find_first_of(" \n", at), text.size());
        const std::string word = text.substr(at, wordEnd - at);
        // A word that does not fit goes to a line of its own; one longer than a line (a path) stays whole.
        if (out.size() > lineStart && out.size() - lineStart + 1 + word.size() > columns) {
            out += '\n';
            lineStart = out.size();
        } else if (out.size() > lineStart) {
            out += ' ';
        }
        out += word;
        if (wordEnd < text.size() && text[wordEnd] == '\n') {
            out += '\n';
            lineStart = out.size();
        }
        at = wordEnd + 1;
    }
    return out;
}

std::string alreadyRunningText(const std::string& folder, bool reached) {
    const std::string head = "Quarn is already running with the data folder\n" + folder + "\n\n";
    const std::string rule = " Only one Quarn at a time can use a data folder, so this one does not start.";
    if (reached) {
        return head + "It did not answer when asked to bring its window to the front: it may be busy." + rule +
               " Wait for its window, or close it first, then start Quarn again.";
    }
    return head +
           "It runs in another session or sandbox (another user login, a container, a separate network), so its "
           "window cannot be brought to the front from here." +
           rule + " Close that Quarn first, then start Quarn again.";
}

std::string lockFileProblemText(const std::string& lockFile, const std::string& what) {
    return lockFile + " is " + what +
           ", not the lock file Quarn keeps there, so no lock can be taken on it. Quarn locks the data folder "
           "itself instead, which keeps one Quarn on it; remove " +
           fileName(lockFile) + " so that older versions of Quarn are kept out too.";
}

std::string instanceLockName() { return instanceLockName(dataFolder()); }

std::string instanceLockName(const std::string& dataFolder) {
    // Named by what the folder is, not how it is spelled: a trailing slash or a link to it is the
    // same library, and two launchers on it would undo each other's changes.
    std::string folder;
    if (const std::optional<platform::FileIdentity> identity = platform::fileIdentity(dataFolder)) {
        folder = std::to_string(identity->device) + ":" + std::to_string(identity->inode);
    } else {
        folder = platform::resolvedPath(dataFolder).value_or(dataFolder);
    }
    return "quarn-main-" + std::to_string(getuid()) + "-" + sha256Hex(folder).substr(0, 16);
}

int runQuarn(const CommandLine& line) {
    if (line.guest) {
        Settings::instance().load();
        if (line.headless) {
            guest::HeadlessOptions options;
            options.joinText = line.joinText;
            options.seat = line.seat;
            options.frames = line.frames;
            options.dumpFramePath = line.dumpFrame;
            options.writeLog = line.writeLog;
            return guest::runHeadless(options);
        }
        return guest::run(line.joinText, line.seat, line.writeLog);
    }
    if (line.selfTest) return selftest::run();

    const std::string lockName = instanceLockName();
    const std::string lockFile = joinPath(dataFolder(), kInstanceLockFile);
    platform::InstanceLock lock;
    switch (platform::acquireInstanceLock(lockName, dataFolder(), lockFile, lock)) {
    case platform::InstanceLockResult::Acquired:
        if (!lock.lockFileProblem.empty()) {
            if (lock.folderFd >= 0) {
                pushProblem(lockFileProblemText(lockFile, lock.lockFileProblem));
            } else {
                // Nothing but the name, which only this network sees: a second Quarn started from a
                // sandbox would run beside this one.
                const std::string text = lockFileProblemText(lockFile, lock.lockFileProblem);
                log(text);
                ui::postToMainThread([text] { ui::showMessage("Data folder not locked", text); });
            }
        }
        break;
    case platform::InstanceLockResult::HeldByAnother:
        return handOverToRunningInstance(lockName);
    case platform::InstanceLockResult::Failed:
        // Better a launcher without the guard than no launcher; the log keeps the reason.
        log("Single-instance lock unavailable; starting without it");
        break;
    }
    bool jobsLeftRunning = false;
    int code = runLauncher(lock, jobsLeftRunning);
    platform::releaseInstanceLock(lock);
    if (jobsLeftRunning) {
        // What is still running would meet the program's objects as they are destroyed: the
        // process ends here instead, with the library already closed.
        log("Quarn ends without waiting for the background jobs still running");
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

}  // namespace qn
