/*
 * Runs playGame and the "Open log" button against a temporary library and checks what the user
 * gets: a message, the launch sound, a started program or a download. Shell scripts stand in for
 * emulators, and a recorder script leaves its arguments in a record file, so the file's absence
 * shows that nothing was started. The UI-thread task queue does not run by itself here: a test
 * calls playGame, then settle() or runMainThreadTasks(), and looks at the queued messages and the
 * sound count after that. The "Open log" cases reuse the failed start to obtain the button's
 * callback and press it on a made-up desktop.
 */
#include "library/ui/play.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/messages.h"
#include "app/ui/sounds_testing.h"
#include "emulators/test_support/launch_test_support.h"
#include "foundation/jobs.h"
#include "emulators/launcher.h"
#include "foundation/paths.h"
#include "foundation/status.h"
#include "foundation/task_queue.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "romm/download.h"
#include "romm/library_actions.h"

namespace qn {
namespace {

using Args = std::vector<std::string>;

class PlayTest : public test::LaunchStoreTest {
protected:
    PlayTest() : LaunchStoreTest("quarn-play") {}
    void SetUp() override {
        LaunchStoreTest::SetUp();
        // Messages sit in a queue outside the fixture, and settle() would return at once on one
        // left by an earlier test.
        dismissMessages();
        sounds::SoundEnvironment env;
        // Each reading moves the clock on by 10, so the first call gets 10.0 and the second 20.0;
        // no two sounds are asked for at the same moment.
        env.now = [this] { return clock += 10.0; };
        // The sound's name is ignored, so any sound counts. That is why a test can expect 0 to
        // mean that nothing at all was played.
        env.play = [this](const std::string&) { ++soundsPlayed; };
        env.stop = [] {};
        env.streaming = [] { return false; };
        sounds::resetForTesting(env);
    }
    // Runs the UI thread's tasks until Play has answered with a message or a sound (bounded).
    void settle() {
        // Running out of time is not reported here. A launch that does not settle within 20
        // seconds shows up in the expectations that follow the call.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            ui::runMainThreadTasks();
            // Checked right after the tasks have run, as those are what queue the message or play
            // the sound. Either one is a complete answer.
            if (!ui::queuedMessages().empty() || soundsPlayed > 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    void TearDown() override {
        dismissMessages();
        LaunchStoreTest::TearDown();
    }
    // Answers the front message until none is left, so it ends only because an answered message
    // leaves the queue.
    static void dismissMessages() {
        while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Ok);
    }
    // Titles and bodies of the queued messages, oldest first.
    static std::vector<std::pair<std::string, std::string>> messages() {
        std::vector<std::pair<std::string, std::string>> shown;
        for (const ui::Message& message : ui::queuedMessages()) shown.emplace_back(message.title, message.body);
        return shown;
    }
    double clock = 0.0;
    int soundsPlayed = 0;

    // The game "g" of "Broken Emu", which quits at once with a line on each of its outputs.
    void addGameOfABrokenEmulator() {
        // The space in the file name is deliberate test data: a start that split the path there
        // would not find the program.
        const std::string emulator = dir.path() + "/Emu/broken emu";
        // One line goes to standard output and one to standard error, then the script exits with
        // 1. The failure message is expected to hold both lines and that code.
        test::writeTestFile(emulator, "#!/bin/sh\necho 'starting up'\necho 'Failed to load content.' >&2\nexit 1\n");
        // The script is written as an ordinary file and needs the owner's execute permission
        // before it can be started.
        std::filesystem::permissions(emulator, std::filesystem::perms::owner_all);
        test::seed(store, Emulator{.id = "Broken Emu", .name = "Broken Emu", .executablePath = emulator,
                                   .launchArgumentTemplate = "{rom}"});
        // The game file has to exist, or the start is refused for the missing file and the
        // emulator does not run.
        const std::string rom = dir.file("game.sfc");
        test::writeTestFile(rom, "rom");
        test::seed(store, Game{.id = "g", .romPath = rom, .emulatorIDString = "Broken Emu"});
    }

};

TEST_F(PlayTest, StartsTheGameWithItsLaunchWithEmulatorAndShowsNothing) {
    // Two recorders at different paths, so the first recorded argument tells which of the two
    // emulators ran.
    const std::string own = test::installRecorder(dir.path() + "/Own/emu");
    const std::string chosen = test::installRecorder(dir.path() + "/Chosen/emu");
    test::seed(store, Emulator{.id = "own", .name = "own", .executablePath = own,
                               .launchArgumentTemplate = "--game {rom}"});
    test::seed(store, Emulator{.id = "chosen", .name = "chosen", .executablePath = chosen,
                               .launchArgumentTemplate = "--game {rom}"});
    // Spaces, quotes and a non-ASCII letter in the name: the path must still reach the emulator as
    // one unchanged argument.
    const std::string rom = dir.path() + "/Games/Game \"1\" Ω.sfc";
    test::writeTestFile(rom, "rom");
    test::seed(store, Game{.id = "g", .romPath = rom, .emulatorIDString = "own", .launchEmulatorIDString = "chosen"});

    playGame("g");
    settle();
    // The sound ends settle(), but the record is written by another process that may be slower, so
    // it is waited for separately.
    const auto record = test::waitForRecord(record_);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->args, (Args{chosen, "--game", rom}));
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(soundsPlayed, 1) << "the launch sound";
    // Set by a start that succeeded; the test of the broken emulator checks that a failed one
    // leaves it unset.
    EXPECT_TRUE(test::storedGame("g")->lastPlayed);
}

TEST_F(PlayTest, AnEmulatorThatQuitsAtOnceIsAFailedStartWithWhatItSaid) {
    addGameOfABrokenEmulator();
    playGame("g");
    settle();
    EXPECT_EQ(messages(), (std::vector<std::pair<std::string, std::string>>{
                              {"Launch failed", "Broken Emu quit at once (exit 1)\n\nstarting up\nFailed to load content."
                                                "\n\nAll it wrote is in " + emulatorOutputLogPath() + "."}}));
    // Stops the test when nothing is queued, so that front() is not called on an empty queue.
    ASSERT_FALSE(ui::queuedMessages().empty());
    EXPECT_EQ(ui::queuedMessages().front().otherLabel, "Open log");
    EXPECT_EQ(soundsPlayed, 0);
    EXPECT_FALSE(test::storedGame("g")->lastPlayed);
}

// "Open log" of a failed start, as a user presses it, on desktops that open more or less: the log
// itself, else its folder, else a message that says where it is. Each case is a process of its
// own (the desktop library reads its folders once), so the cases are parameters.
struct OpenLogCase {
    const char* desktop;
    std::vector<std::string> handled;  // the types the desktop's one program opens
    enum class Shown { Log, Folder, Message } shown;
};

// GoogleTest finds this function through the parameter's namespace and prints the desktop's name
// in its reports instead of the raw bytes of the struct.
void PrintTo(const OpenLogCase& c, std::ostream* out) { *out << c.desktop; }

class OpenLog : public PlayTest, public ::testing::WithParamInterface<OpenLogCase> {};

TEST_P(OpenLog, ShowsTheLogOrWhereItIs) {
    const OpenLogCase& c = GetParam();
    test::TempDir desktop("quarn-open-log-desktop");
    test::useTestDesktop(desktop.path(), c.handled);
    addGameOfABrokenEmulator();
    playGame("g");
    settle();
    ASSERT_EQ(ui::queuedMessages().size(), 1u);
    ASSERT_EQ(ui::queuedMessages().front().otherLabel, "Open log");
    // Copied out of the message, because the next step dismisses the message that holds it.
    const std::function<void()> openLogButton = ui::queuedMessages().front().other;
    // With the failed start's message gone, whatever messages() returns below was put there by the
    // button.
    dismissMessages();

    openLogButton();
    const std::string log = emulatorOutputLogPath();
    switch (c.shown) {
    case OpenLogCase::Shown::Log:
    case OpenLogCase::Shown::Folder: {
        const auto record = test::waitForRecord(record_);
        ASSERT_TRUE(record) << "nothing was opened";
        // The desktop hands a local file to its program by path.
        EXPECT_EQ(record->args.back(), c.shown == OpenLogCase::Shown::Log ? log : parentPath(log));
        EXPECT_TRUE(messages().empty());
        break;
    }
    case OpenLogCase::Shown::Message:
        // With the failed start's message closed, in a message of its own, the path to copy.
        EXPECT_EQ(messages(), (std::vector<std::pair<std::string, std::string>>{
                                  {"Open log", "No program on this computer opens the log or its folder. The log is "
                                               "at:"}}));
        ASSERT_FALSE(ui::queuedMessages().empty());
        EXPECT_EQ(ui::queuedMessages().front().target, log);
        EXPECT_FALSE(pathExists(record_));
        break;
    }
}

// The three desktops handle fewer types from one to the next, so each falls one step further: the
// log, its folder, then the message.
INSTANTIATE_TEST_SUITE_P(
    Desktops, OpenLog,
    ::testing::Values(OpenLogCase{"opens text files", {"text/plain", "application/octet-stream", "inode/directory"},
                                  OpenLogCase::Shown::Log},
                      OpenLogCase{"opens folders only", {"inode/directory"}, OpenLogCase::Shown::Folder},
                      OpenLogCase{"opens nothing", {}, OpenLogCase::Shown::Message}),
    [](const ::testing::TestParamInfo<OpenLogCase>& info) {
        // GoogleTest allows letters, digits and underscores in these names, so "opens text files"
        // becomes "opens_text_files".
        std::string name;
        for (const char* c = info.param.desktop; *c != '\0'; ++c) name += *c == ' ' ? '_' : *c;
        return name;
    });

TEST_F(PlayTest, RefusalsAreShownInAMessage) {
    test::seed(store, Emulator{.id = "emu", .name = "emu",
                               .executablePath = test::installRecorder(dir.path() + "/Emu/emu"),
                               .launchArgumentTemplate = "--game {rom}"});
    // The "Launch with" choice does not stand in for the game's own emulator.
    test::seed(store, Game{.id = "gone", .romPath = dir.file("game.sfc"), .emulatorIDString = "deleted",
                           .launchEmulatorIDString = "emu"});
    // The emulator is in order and this path is not written to disk, so the file is the one reason
    // left to refuse.
    test::seed(store, Game{.id = "missing", .romPath = dir.path() + "/Games/missing.sfc", .emulatorIDString = "emu"});
    struct Case {
        std::string gameId;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    const Case cases[] = {
        {"gone", {{"Play", "The emulator for this game is missing. Recreate or import the emulator, then run Scan Paths."}}},
        {"missing", {{"Launch failed", "The game file is missing:\n" + dir.path() + "/Games/missing.sfc"}}},
        {"no such game", {}},
    };
    for (const Case& c : cases) {
        playGame(c.gameId);
        // One round of tasks instead of settle(): the unknown id gives neither a message nor a
        // sound, and settle() would wait its full 20 seconds for it.
        ui::runMainThreadTasks();
        EXPECT_EQ(messages(), c.expected) << c.gameId;
        dismissMessages();
    }
    EXPECT_EQ(soundsPlayed, 0);
    EXPECT_FALSE(pathExists(record_));
}

TEST_F(PlayTest, ARommOnlyGameGoesToTheDownloadInstead) {
    test::seed(store, Emulator{.id = "emu", .name = "emu",
                               .executablePath = test::installRecorder(dir.path() + "/Emu/emu"),
                               .launchArgumentTemplate = "--game {rom}"});
    // No romPath is set, so there is no local file to start, and the status and the ROM number
    // lead to the download.
    test::seed(store, Game{.id = "romm", .emulatorIDString = "emu", .rommStatus = "in_romm", .rommRomID = 12});

    // Gives the RomM code this test's way back to the UI, with playGame as the function that
    // starts a game and the real queue for tasks and messages.
    romm::setLibraryActions({{}, playGame, ui::postToMainThread, ui::showMessage});
    playGame("romm");
    // The download job runs outside the UI thread. Once the runner is idle its result has been
    // posted, and the single round of tasks below can show it.
    EXPECT_TRUE(jobRunner().waitUntilIdle(std::chrono::seconds(20)));
    EXPECT_FALSE(romm::isDownloading("romm"));
    ui::runMainThreadTasks();
    // The actions are set for the whole process, so they are emptied again before other tests run.
    romm::setLibraryActions({});
    // This one has no file on the server to fetch, which the download says.
    EXPECT_EQ(messages(), (std::vector<std::pair<std::string, std::string>>{
                              {"ROMM download failed", "This game has no ROMM file to download."}}));
    EXPECT_FALSE(test::storedGame("romm")->lastPlayed);
    EXPECT_FALSE(pathExists(record_));
}

}  // namespace
}  // namespace qn
