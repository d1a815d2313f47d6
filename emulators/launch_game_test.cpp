/*
 * Exercises launchGame from end to end: games and emulators are seeded into a store, programs are
 * started, and the error text, the received arguments and the stored last-played time are
 * compared. A recorder program stands in for emulators, PC games and the desktop's handlers, and
 * what it reports at record_ is read back through startedWith. The starts of one test share that
 * path, so expectRecordAt comes before each further start whose record is read. The last test
 * needs a desktop without handlers and therefore runs its checks in a process of its own.
 */
#include "emulators/launch_game.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <thread>
#include <string>
#include <vector>

#include "emulators/test_support/launch_test_support.h"
#include "foundation/ids.h"
#include "foundation/paths.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"

namespace qn {
namespace {

using Args = std::vector<std::string>;

// Adds short helpers to the store, temporary folder and record path that the base class provides.
class LaunchGameTest : public test::LaunchStoreTest {
protected:
    LaunchGameTest() : LaunchStoreTest("quarn-launch-game") {}

    // Returns the full path of the new file, which the tests use both as the game's romPath and as
    // the argument they expect. The content does not matter to the checks; the file has to exist
    // for a launch to get past the missing-file refusal. The name may hold a folder, as "Lure of
    // the Temptress/lure.scummvm" does.
    std::string gameFile(const std::string& name) {
        const std::string path = dir.path() + "/Games/" + name;
        test::writeTestFile(path, "rom");
        return path;
    }
    // What the started program received, after its own path.
    Args startedWith(const std::string& expectedProgram) {
        // Without a record the marker text makes the caller's comparison fail with a readable
        // value, instead of dereferencing an empty optional.
        const auto record = test::waitForRecord(record_);
        if (!record) return {"<nothing started>"};
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function returning Args. A wrong program is reported and the arguments still go back for
        // the caller's own check.
        EXPECT_EQ(record->args.front(), expectedProgram);
        return Args(record->args.begin() + 1, record->args.end());
    }
    // The id must belong to a seeded game, because the lookup result is dereferenced. An empty
    // result means that no last-played time is stored.
    std::optional<double> lastPlayed(const std::string& id) { return test::storedGame(id)->lastPlayed; }

};

TEST_F(LaunchGameTest, AnEmulatorGameStartsTheEmulatorInItsFolderWithTheGameAsOneArgument) {
    // The folder has a blank and a non-ASCII letter, so a path that is cut or re-encoded on the
    // way would not match.
    const std::string emulator = test::installRecorder(dir.path() + "/Emus/Snes Ω/snes emu");
    // The stored path contains "/./" and the expected one does not, so the program has to be
    // started by its normalised path.
    test::seed(store, Emulator{.id = "snes", .name = "snes", .executablePath = dir.path() + "/Emus/./Snes Ω/snes emu",
                               .launchArgumentTemplate = "-L \"cores/a b.so\" --fullscreen {ImagePath}"});
    // Quotes, blanks and the semicolon would break this name up if a shell or a second round of
    // argument parsing saw it. The whole path has to arrive as the fourth argument.
    const std::string rom = gameFile("It's \"Big\" --evil; Pokémon (USA).sfc");
    test::seed(store, Game{.id = "g1", .title = "g1", .romPath = rom, .emulatorIDString = "snes"});
    // The stored time has to lie between this reading and one taken after the launch, so no exact
    // value is needed.
    const double before = nowSeconds();
    EXPECT_EQ(launchGame("g1", ""), "");
    EXPECT_EQ(startedWith(emulator), (Args{"-L", "cores/a b.so", "--fullscreen", rom}));
    EXPECT_EQ(test::waitForRecord(record_)->cwd, dir.path() + "/Emus/Snes Ω");
    // ASSERT, because the next lines dereference the optional.
    ASSERT_TRUE(lastPlayed("g1"));
    EXPECT_GE(*lastPlayed("g1"), before);
    EXPECT_LE(*lastPlayed("g1"), nowSeconds());

    // A folder is a game too: its path goes into the template.
    const std::string folder = dir.path() + "/Games/Disc Folder";
    createDirectories(folder);
    // The stored path ends in a slash and the expected argument does not: "Disc Folder/" has to
    // arrive as "Disc Folder".
    test::seed(store, Game{.id = "g2", .title = "g2", .romPath = folder + "/", .emulatorIDString = "snes"});
    test::expectRecordAt(record_);
    EXPECT_EQ(launchGame("g2", ""), "");
    EXPECT_EQ(startedWith(emulator), (Args{"-L", "cores/a b.so", "--fullscreen", folder}));
}

// A desktop entry as the emulator program gets the game file only: the template's options would
// reach it as files to open (and with "%f" start one program each).
TEST_F(LaunchGameTest, ADesktopEntryEmulatorGetsTheGameFileOnly) {
    const std::string entry = dir.path() + "/Emus/Emu.desktop";
    // The entry brings its own --fullscreen, and %F marks where the files to open go.
    test::writeTestFile(entry, "[Desktop Entry]\nType=Application\nName=Emu\nExec=\"" + test::argvRecorderPath() +
                                   "\" --fullscreen %F\n");
    test::seed(store, Emulator{.id = "desk", .name = "desk", .executablePath = entry,
                               .launchArgumentTemplate = "-L \"cores/a b.so\" --fullscreen {ImagePath}"});
    const std::string rom = gameFile("Mario (USA).sfc");
    test::seed(store, Game{.id = "g1", .title = "g1", .romPath = rom, .emulatorIDString = "desk"});
    EXPECT_EQ(launchGame("g1", ""), "");
    // The one --fullscreen comes from Exec, and the game takes the place of %F. If the template
    // were used too, "-L", "cores/a b.so" and a second --fullscreen would show up here.
    EXPECT_EQ(startedWith(test::argvRecorderPath()), (Args{"--fullscreen", rom}));
}

TEST_F(LaunchGameTest, PresetTemplatesReachTheProgramInTheirLinuxForm) {
    // These two recorders differ in name only: "retroarch" gets a Windows core name rewritten for
    // Linux, "retroarch.exe" gets it as the template has it.
    const std::string retroarch = test::installRecorder(dir.path() + "/RetroArch/retroarch");
    const std::string windowsRetroArch = test::installRecorder(dir.path() + "/RetroArch/retroarch.exe");
    const std::string mame = test::installRecorder(dir.path() + "/MAME/mame");
    const std::string sfc = gameFile("Super Game (USA).sfc");
    const std::string zip = gameFile("pacman.zip");
    const std::string folder = dir.path() + "/Games/Monkey Island";
    createDirectories(folder);
    const std::string scummvm = test::installRecorder(dir.path() + "/ScummVM/scummvm");
    const std::string lure = gameFile("Lure of the Temptress/lure.scummvm");
    struct Case {
        std::string program;
        std::string launchTemplate;
        std::string game;
        Args expected;
    };
    // For "retroarch" the core loses its folder, with either kind of slash:
    // "cores\snes9x_libretro.dll" becomes "snes9x_libretro.so". Names go in after the template is
    // split, so "Super Game (USA)" stays one argument although {ImageNameNoExt} is not quoted
    // there.
    const Case cases[] = {
        // The catalog's Windows core, as RetroArch on Linux finds it in its core folder.
        {retroarch, "-L \"cores/mgba_libretro.dll\" \"{ImagePath}\"", sfc, {"-L", "mgba_libretro.so", sfc}},
        {retroarch, "-L cores\\snes9x_libretro.dll {ImagePath}", sfc, {"-L", "snes9x_libretro.so", sfc}},
        {windowsRetroArch, "-L \"cores/mgba_libretro.dll\" \"{ImagePath}\"", sfc, {"-L", "cores/mgba_libretro.dll", sfc}},
        // Programs that look a game up by its name.
        {mame, "{ImageNameNoExt}", zip, {"pacman"}},
        {mame, "-w {ImageNameNoExt}", sfc, {"-w", "Super Game (USA)"}},
        {mame, "-f {ImageName}", folder, {"-f", "Monkey Island"}},
        // ScummVM started from a game's folder: the folder holding "<game id>.scummvm", and the id.
        {scummvm, "-f -p \"{ImagePath}/..\" {ImageNameNoExt}", lure, {"-f", "-p", lure + "/..", "lure"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.launchTemplate + " for " + c.game);
        // The ids "emu" and "g" are the same in each case, so a seed has to replace what the case
        // before stored.
        test::seed(store, Emulator{.id = "emu", .name = "emu", .executablePath = c.program,
                                   .launchArgumentTemplate = c.launchTemplate});
        test::seed(store, Game{.id = "g", .title = "g", .romPath = c.game, .emulatorIDString = "emu"});
        test::expectRecordAt(record_);
        EXPECT_EQ(launchGame("g", ""), "");
        EXPECT_EQ(startedWith(c.program), c.expected);
    }
}

TEST_F(LaunchGameTest, AnEmulatorThatRunsOnIsStartedAndItsOutputGoesToTheOutputLog) {
    const std::string emulator = dir.path() + "/Emus/runner";
    // Prints one line at once, another to stderr after 0.3 s, then exits with 1. Against the
    // window of 100 ms passed below, the exit comes about 200 ms too late to count, so even a
    // failing exit code is no failed start.
    test::writeTestFile(emulator, "#!/bin/sh\necho \"ready for $1\"\nsleep 0.3\necho 'warning: later' >&2\nexit 1\n");
    // The script needs the execute right to be started as a program.
    std::filesystem::permissions(emulator, std::filesystem::perms::owner_all);
    test::seed(store, Emulator{.id = "Runner", .name = "Runner", .executablePath = emulator,
                               .launchArgumentTemplate = "{rom}"});
    const std::string rom = gameFile("game.sfc");
    test::seed(store, Game{.id = "g", .title = "g", .romPath = rom, .emulatorIDString = "Runner"});

    // The callback runs on a background job, and the promise carries its text to this thread. It
    // is captured by reference, so the test must not end before get() returns; a second call would
    // make set_value throw.
    std::promise<std::string> settled;
    launchGame("g", "", [&settled](const std::string& error) { settled.set_value(error); },
               std::chrono::milliseconds(100));
    // Quitting after the window is not quitting at once.
    EXPECT_EQ(settled.get_future().get(), "");
    // No wait is needed here, since the time is stored before the callback is called.
    EXPECT_TRUE(lastPlayed("g"));
    const std::string log = emulatorOutputLogPath();
    EXPECT_EQ(log, dataFolder() + "/emulator-output.log");
    // The stderr line is written after the start has settled, so the log is read again every 10 ms
    // until it appears. The 20 seconds only bound a failing run, whose last read text the checks
    // below print.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline &&
           (!readFile(log, text) || text.find("warning: later\n") == std::string::npos)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The emulator's name and command come first and the program's output follows directly. The
    // search begins at the blank before the name, leaving open what precedes it. "ready for" also
    // shows that the game's path was the script's first argument.
    EXPECT_NE(text.find(" Runner: " + emulator + " " + rom + "\nready for " + rom + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("warning: later\n"), std::string::npos) << text;
}

TEST_F(LaunchGameTest, LinkedEmulatorsStartWithTheGroupDefaultUnlessLaunchWithSaysOtherwise) {
    const std::string a = test::installRecorder(dir.path() + "/A/emu");
    const std::string b = test::installRecorder(dir.path() + "/B/emu");
    // Both emulators share platform and group and only B is marked as default, so the choice
    // between them rests on that mark and on "Launch with".
    for (const auto& [id, path, isDefault] : {std::tuple{"A", a, false}, std::tuple{"B", b, true}}) {
        test::seed(store, Emulator{.id = id, .name = id, .executablePath = path, .launchArgumentTemplate = "{rom}",
                                   .screenScraperSystemId = 4, .linkGroupIDString = "group-1",
                                   .isLinkGroupDefault = isDefault});
    }
    const std::string rom = gameFile("game.sfc");
    // ids match ignoring case
    test::seed(store, Game{.id = "g", .title = "g", .romPath = rom, .emulatorIDString = "a"});
    EXPECT_EQ(launchGame("g", ""), "");
    // The game names emulator A, yet the group's default B has to start.
    EXPECT_EQ(startedWith(b), Args{rom});
    test::expectRecordAt(record_);
    // An explicit choice wins over the group's default.
    EXPECT_EQ(launchGame("g", "A"), "");
    EXPECT_EQ(startedWith(a), Args{rom});

    // A group whose default has no platform is no group: the game's own emulator starts it.
    Emulator groupDefault;
    {
        // The emulator is copied while the lock is held, so the pointer from findEmulator is not
        // used after the block ends and the changes below touch only the copy.
        StoreLock lock(Store::instance().mutex);
        groupDefault = *Store::instance().findEmulator("B");
    }
    // B keeps its group id and default mark; with no platform they must no longer redirect the
    // start.
    groupDefault.screenScraperSystemId.reset();
    groupDefault.name = "B emulator without a known platform";
    ASSERT_TRUE(Store::instance().upsertEmulator(groupDefault));
    test::expectRecordAt(record_);
    EXPECT_EQ(launchGame("g", ""), "");
    EXPECT_EQ(startedWith(a), Args{rom});
}

TEST_F(LaunchGameTest, RefusalsComeBackAsTextsAndLeaveLastPlayedAlone) {
    // This emulator can run, so the cases that name it are refused for some other reason.
    const std::string emulator = test::installRecorder(dir.path() + "/Emus/emu");
    test::seed(store, Emulator{.id = "emu", .name = "emu", .executablePath = emulator,
                               .launchArgumentTemplate = "{rom}"});
    const std::string notProgram = dir.path() + "/Emus/readme.txt";
    // The file exists but is no program, and it has to get the same text as a missing one.
    test::writeTestFile(notProgram, "text");
    test::seed(store, Emulator{.id = "text", .name = "text", .executablePath = notProgram,
                               .launchArgumentTemplate = "{rom}"});
    // The stored path goes through "..", while the expected text shows the resolved
    // "/Emus/nothing".
    test::seed(store, Emulator{.id = "gone", .name = "gone", .executablePath = dir.path() + "/Emus/../Emus/nothing",
                               .launchArgumentTemplate = "{rom}"});
    const std::string rom = gameFile("game.sfc");
    const std::string upperExe = gameFile("GAME.EXE");
    // This folder must not exist on the machine running the test. The refusal names it as the
    // drive, without the game's file name.
    const std::string missingVolume = "/media/quarn-test-user/Quarn Missing Volume";
    struct Case {
        std::string romPath;
        std::string emulatorId;
        std::string launchWith;
        std::string expected;
    };
    // "deleted-emulator" is refused although the game's own emulator "emu" could run: a vanished
    // "Launch with" choice is not silently replaced. Error 13 is EACCES, which Linux gives for a
    // file without the execute right.
    const Case cases[] = {
        {missingVolume + "/game.sfc", "emu", "",
         "This game is on drive " + missingVolume + ", which isn't connected. Plug it in, then play again."},
        {dir.path() + "/Games/missing.sfc", "emu", "",
         "The game file is missing:\n" + dir.path() + "/Games/missing.sfc"},
        {rom, "emu", "deleted-emulator", "The emulator for this game was deleted. Pick another one under Launch with."},
        {rom, "gone", "",
         "The emulator program is missing:\n" + dir.path() + "/Emus/nothing\n\nFix it in the Emulators tab."},
        {rom, "text", "", "The emulator program is missing:\n" + notProgram + "\n\nFix it in the Emulators tab."},
        // A Windows program does not run by itself; the user's own set-up (an emulator) is needed.
        {upperExe, "", "", "Linux could not start GAME.EXE (error 13)."},
    };
    for (const Case& c : cases) {
        // Each case starts again from 5.0; a launch counted as played would store the current time
        // instead.
        test::seed(store, Game{.id = "g", .title = "g", .romPath = c.romPath, .emulatorIDString = c.emulatorId,
                               .lastPlayed = 5.0});
        EXPECT_EQ(launchGame("g", c.launchWith), c.expected);
        EXPECT_EQ(lastPlayed("g"), 5.0) << c.expected;
    }
    EXPECT_EQ(launchGame("no such game", ""), "This game is no longer in the library.");
    // Checked once for the whole test: a recorder started by one of the refused launches would
    // have left its record here.
    EXPECT_FALSE(pathExists(record_));
}

TEST_F(LaunchGameTest, PcGamesStartAsProgramsOrThroughTheDesktop) {
    const std::string gameProgram = test::installRecorder(dir.path() + "/PC Games/My Game Ω");
    const std::string document = gameFile("Manual.txt");
    const std::string entry = dir.path() + "/PC Games/Game.desktop";
    test::writeTestFile(entry, "[Desktop Entry]\nType=Application\nName=Game\nExec=\"" +
                                      test::argvRecorderPath() + "\" --from-entry\n");
    struct Case {
        std::string romPath;
        std::string program;
        Args args;
    };
    // An executable runs itself without arguments, a text file is handed to the recorder acting as
    // the desktop's handler, and a desktop entry runs its Exec line, so "--from-entry" arrives and
    // the entry's own path does not.
    const Case cases[] = {
        {gameProgram, gameProgram, {}},
        {document, test::argvRecorderPath(), {document}},
        {entry, test::argvRecorderPath(), {"--from-entry"}},
    };
    for (const Case& c : cases) {
        test::expectRecordAt(record_);
        // Seeded without an emulator and without a last-played time, so the time checked below has
        // to come from this start.
        test::seed(store, Game{.id = "pc", .title = "pc", .romPath = c.romPath});
        EXPECT_EQ(launchGame("pc", ""), "") << c.romPath;
        EXPECT_EQ(startedWith(c.program), c.args) << c.romPath;
        EXPECT_TRUE(lastPlayed("pc"));
        // The working folder is checked only for the game started directly, which has to run in
        // its own folder.
        if (c.romPath == gameProgram) {
            EXPECT_EQ(test::waitForRecord(record_)->cwd, dir.path() + "/PC Games");
        }
    }
}

TEST_F(LaunchGameTest, StorefrontAndEpicGamesStartThroughTheirClients) {
    const std::string gameProgram = test::installRecorder(dir.path() + "/PC Games/game");
    // The romPath names no file on disk, so a storefront start must not depend on the file check.
    test::seed(store, Game{.id = "steam", .title = "steam", .romPath = "storefront/steam/440",
                           .librarySourceID = "steam", .storefrontGameID = "440"});
    EXPECT_EQ(launchGame("steam", ""), "");
    EXPECT_EQ(startedWith(test::argvRecorderPath()), Args{"steam://rungameid/440"});

    // Without a storefront id it is a PC game like any other.
    test::seed(store, Game{.id = "no-id", .title = "no-id", .romPath = gameProgram, .librarySourceID = "gog"});
    test::expectRecordAt(record_);
    EXPECT_EQ(launchGame("no-id", ""), "");
    EXPECT_EQ(startedWith(gameProgram), Args{});

    // A PC game with an Epic app name goes through the Epic client, not its file.
    test::seed(store, Game{.id = "epic", .title = "epic", .romPath = gameProgram, .epicAppName = "  Sugar:Cube "});
    test::expectRecordAt(record_);
    EXPECT_EQ(launchGame("epic", ""), "");
    // The stored app name is trimmed and its colon percent-encoded, so "  Sugar:Cube " becomes
    // "Sugar%3ACube". The romPath is a runnable program, so a start that ignored the app name
    // would show up as a different program.
    EXPECT_EQ(startedWith(test::argvRecorderPath()),
              Args{"com.epicgames.launcher://apps/Sugar%3ACube?action=launch&silent=true"});
}

// Runs PC games on a desktop without any handler; the mismatches, one per line.
std::string withoutHandlersMismatches() {
    test::TempDir dir("quarn-no-handlers");
    // Has to come before the first launch, because the handler folders are read once per process.
    test::useTestDesktop(dir.path(), false);
    std::string error;
    // No fixture is at work here, so the store is opened by hand and closed again before the
    // result is returned.
    if (!Store::instance().open(dir.file("GameLibrary.db"), error)) return error;
    std::string mismatches;
    const std::string gameProgram = test::installRecorder(dir.path() + "/game");
    const std::string document = dir.path() + "/Manual.txt";
    test::writeTestFile(document, "text");
    Game epic;
    epic.id = "epic";
    epic.romPath = gameProgram;
    epic.epicAppName = "Sugar";
    Game manual;
    manual.id = "manual";
    manual.romPath = document;
    Store::instance().upsertGame(epic);
    Store::instance().upsertGame(manual);
    // Without the Epic client the game's own file starts, without a word about the client.
    const std::string record = test::expectRecordAt(dir.file("record"));
    const std::string epicResult = launchGame("epic", "");
    const auto recorded = test::waitForRecord(record);
    // A record holding just the program's path shows that the file was run and no client address
    // was passed along. The test for a record comes before its use.
    if (!epicResult.empty() || !recorded || recorded->args != Args{gameProgram}) {
        mismatches += "the Epic game did not fall back to its file: " + epicResult + "\n";
    }
    const std::string manualResult = launchGame("manual", "");
    if (manualResult != "Linux has no app set up to open Manual.txt.") mismatches += "got " + manualResult + "\n";
    if (test::storedGame("manual")->lastPlayed) mismatches += "a refused start counted as played\n";
    Store::instance().close();
    return mismatches;
}

// The desktop library reads its handler folders once per process: a fresh copy of the test
// program runs these.
TEST(LaunchGameWithoutHandlers, FallsBackToTheFileOrSaysNothingOpensIt) {
    // The threadsafe style starts the test program anew for the child. A plain fork would inherit
    // the handlers that earlier tests made the desktop library read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failures noted by EXPECT in the child would not reach the parent, so the mismatches travel
    // as text on stderr and as the exit code. The explicit exit is needed: a statement that merely
    // returns fails EXPECT_EXIT.
    const auto run = [] {
        const std::string mismatches = withoutHandlersMismatches();
        std::cerr << mismatches;
        std::exit(mismatches.empty() ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qn
