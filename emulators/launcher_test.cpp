#include "emulators/launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "emulators/test_support/launch_test_support.h"
#include "foundation/paths.h"
#include "library/model/game.h"

namespace qn {
namespace {

using Args = std::vector<std::string>;

// Writes an entry that runs the recorder and returns the entry's path. The quotes in Exec keep a
// recorder path with spaces in one piece, and the field code decides what the desktop passes on:
// "%F" stands for all the files, each as its own argument.
std::string desktopEntry(const std::string& path, const std::string& fieldCode) {
    test::writeTestFile(path, "[Desktop Entry]\nType=Application\nName=Game\nExec=\"" +
                                     test::argvRecorderPath() + "\" " + fieldCode + "\n");
    return path;
}

// Gives each test a new temp folder and a record path with no file at it yet.
class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the test framework skip the test body, so a missing
        // recorder is named here instead of surfacing as failed copies and timeouts.
        ASSERT_FALSE(test::argvRecorderPath().empty()) << "the argument recorder was not built";
        record_ = test::expectRecordAt(dir_.file("record"));
    }
    test::TempDir dir_{"quarn-launch"};
    // The path the recorder writes to. Programs learn it from the environment, so only those
    // started after SetUp use it.
    std::string record_;
};

TEST_F(LauncherTest, StartsAProgramWithExactlyItsArgumentsInItsOwnFolder) {
    // A shell would alter the quotes, spaces and "$(x)" in these names, so an exact match in the
    // record shows that none took part.
    const std::string folder = dir_.path() + "/Emu Folder \"ü\" $(x)";
    const std::string program = test::installRecorder(folder + "/run emu's");
    // A descriptor of ours without close-on-exec must not reach the program.
    const int leaked = open(dir_.path().c_str(), O_RDONLY);
    ASSERT_GE(leaked, 0);
    // The empty string must arrive as an argument of its own, neither dropped nor joined to its
    // neighbour.
    const Args arguments = {"-L", "/cores/a b.so", "", "It's \"Big\" Ω.sfc", "; rm -rf ~", "$(touch x)", "\\\"\\"};
    EXPECT_EQ(startProcess(program, arguments), "");
    const auto record = test::waitForRecord(record_);
    // Closed only once the record exists, so the descriptor stayed open for the whole start and
    // could have been inherited.
    close(leaked);
    ASSERT_TRUE(record);
    Args expected = {program};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(record->args, expected);
    EXPECT_EQ(record->cwd, folder);
    EXPECT_TRUE(record->ownSession);
    // Just the three standard descriptors; an inherited one would be listed after them.
    EXPECT_EQ(record->fds, "0,1,2");
}

TEST_F(LauncherTest, AProgramWithoutArgumentsGetsOnlyItsOwnPathAndLeavesNoZombie) {
    const std::string program = test::installRecorder(dir_.path() + "/bin/game");
    EXPECT_EQ(startProcess(program, {}), "");
    const auto record = test::waitForRecord(record_);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->args, Args{program});

    // The finished program is collected in the background: soon this process has no child left,
    // neither running nor a zombie. (WNOWAIT looks without collecting it ourselves.)
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    siginfo_t info{};
    // With WNOHANG, waitid returns 0 both while a child is still running and when a finished one
    // waits to be collected. The loop therefore ends only when the call fails, and ECHILD is the
    // failure that means no child is left.
    while (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "a started program was never collected";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(LauncherTest, RefusedStartsNameTheFileAndTheError) {
    const std::string notProgram = dir_.file("notes.txt");
    test::writeTestFile(notProgram, "just text");
    const std::string garbage = dir_.file("broken");
    test::writeTestFile(garbage, std::string("\x01\x02\x03\x04", 4));
    // Without execute permission this file would be refused with error 13, like the text file,
    // before its content mattered.
    chmod(garbage.c_str(), 0755);
    struct Case {
        std::string program;
        std::string expected;
    };
    // Error 2 is ENOENT for the missing file, 13 is EACCES for the file without execute
    // permission, and 8 is ENOEXEC for an executable file whose bytes are no known program format.
    const Case cases[] = {
        {dir_.file("missing emu"), "Linux could not start missing emu (error 2)."},
        {notProgram, "Linux could not start notes.txt (error 13)."},
        {garbage, "Linux could not start broken (error 8)."},
    };
    for (const Case& c : cases) EXPECT_EQ(startProcess(c.program, {"{rom}"}), c.expected) << c.program;
}

TEST_F(LauncherTest, DesktopEntriesStartTheirApplicationWithTheFiles) {
    // The upper-case ending checks that an entry is recognised whatever the case of its extension.
    const std::string entry = desktopEntry(dir_.file("My Game.DESKTOP"), "%F");
    EXPECT_EQ(startProcess(entry, {"/games/a b.sfc", "/games/Ω.sfc"}), "");
    auto record = test::waitForRecord(record_);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->args, (Args{test::argvRecorderPath(), "/games/a b.sfc", "/games/Ω.sfc"}));

    test::expectRecordAt(record_);
    // With no files "%F" expands to nothing, so the recorder sees only its own path.
    EXPECT_TRUE(shellExecuteOpen(entry));
    record = test::waitForRecord(record_);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->args, Args{test::argvRecorderPath()});

    // The extension and the existing file are enough to send this to the desktop, which refuses
    // the content. The text therefore says "open", not "start", and carries no error number.
    test::writeTestFile(dir_.file("broken.desktop"), "not a desktop entry");
    EXPECT_EQ(startProcess(dir_.file("broken.desktop"), {}), "Linux could not open broken.desktop.");
}

TEST_F(LauncherTest, DocumentsAndFoldersOpenWithTheDesktopHandler) {
    const std::string document = dir_.path() + "/Game Notes Ω.txt";
    test::writeTestFile(document, "notes");
    EXPECT_TRUE(shellExecuteOpen(document));
    const auto record = test::waitForRecord(record_);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->args.size(), 2u);
    // The document went out as a file URI, yet the handler must end up with the plain path, its
    // spaces and the Ω intact.
    EXPECT_EQ(record->args[1], document);

    const std::string folder = dir_.path() + "/Game Folder";
    createDirectories(folder);
    test::expectRecordAt(record_);
    EXPECT_TRUE(shellExecuteOpen(folder));
    const auto folderRecord = test::waitForRecord(record_);
    ASSERT_TRUE(folderRecord);
    EXPECT_EQ(folderRecord->args, (Args{test::argvRecorderPath(), folder}));

    // A document handler takes no arguments: asking for some is refused, not ignored.
    EXPECT_FALSE(shellExecuteOpen(document, {"--extra"}));
    // With neither a scheme nor a leading slash this is treated as a file path, and it must come
    // back refused.
    EXPECT_FALSE(shellExecuteOpen("relative/path.txt"));
}

TEST(QuitAtOnceMessage, ShowsTheLastReadableLinesAndNamesTheLog) {
    std::string many;
    for (int i = 1; i <= 14; ++i) many += "line " + std::to_string(i) + "\n";
    const std::string log = "\n\nAll it wrote is in " + emulatorOutputLogPath() + ".";
    struct Case {
        bool bySignal;
        int code;
        std::string output;
        std::string expected;
    };
    // Output of nothing but blanks counts as nothing written. The fourth case loses its colour
    // sequences, carriage return and bell but keeps the line break. In the last one the two-byte
    // character sits at bytes 239 and 240, so a cut at 240 would split it; the cut moves back and
    // the whole character goes.
    const Case cases[] = {
        {false, 1, "", "Emu quit at once (exit 1)\n\nIt wrote nothing. Its command line is in " + emulatorOutputLogPath() + "."},
        {false, 2, "\n  \n", "Emu quit at once (exit 2)\n\nIt wrote nothing. Its command line is in " + emulatorOutputLogPath() + "."},
        {true, 11, "Segmentation fault\n", "Emu quit at once (signal 11)\n\nSegmentation fault" + log},
        {false, 1, "\x1b[31m[ERROR]\x1b[0m Failed to load\r\n\x07" "core\n", "Emu quit at once (exit 1)\n\n[ERROR] Failed to load\ncore" + log},
        {false, 1, many, "Emu quit at once (exit 1)\n\nline 5\nline 6\nline 7\nline 8\nline 9\nline 10\nline 11\nline 12\nline 13\nline 14" + log},
        {false, 1, "bad \xff byte", "Emu quit at once (exit 1)\n\nbad \xEF\xBF\xBD byte" + log},
        {false, 1, std::string(239, 'x') + "\xC3\xA9 tail", "Emu quit at once (exit 1)\n\n" + std::string(239, 'x') + "..." + log},
    };
    for (const Case& c : cases) {
        const std::string message = quitAtOnceMessage("Emu", c.bySignal, c.code, c.output);
        EXPECT_EQ(message, c.expected) << c.output;
        // Holds for the messages with output and for those without, since both end with the log's
        // path.
        EXPECT_TRUE(namesEmulatorOutputLog(message));
    }
    EXPECT_FALSE(namesEmulatorOutputLog("Linux could not start emu (error 2)."));
}

// Recording programs that quit at once, writing to one stream, the other or both: the message
// shows what they wrote in the order they wrote it, whichever stream it went to.
TEST_F(LauncherTest, AnEmulatorThatQuitsAtOnceSaysWhatItWroteOnEitherStream) {
    struct Case {
        const char* name;
        const char* script;
        const char* shown;
    };
    const Case cases[] = {
        {"standard output only", "echo 'Unrecognized game: lure'; echo 'Try --help'", "Unrecognized game: lure\nTry --help"},
        {"standard error only", "echo 'Failed to load content.' >&2", "Failed to load content."},
        {"both", "echo 'Unrecognized game: lure'; echo 'Usage: quitter GAME' >&2", "Unrecognized game: lure\nUsage: quitter GAME"},
    };
    for (const Case& c : cases) {
        const std::string program = dir_.path() + "/Emus/quitter";
        // Status 3 makes the early end a failed start; with 0 the callback would get an empty
        // text. Each case can rewrite the same file because the loop has waited for the previous
        // script to be settled.
        test::writeTestFile(program, std::string("#!/bin/sh\n") + c.script + "\nexit 3\n");
        chmod(program.c_str(), 0755);
        std::promise<std::string> settled;
        // The callback runs on a background job and sets a local promise by reference; get() below
        // blocks until the value is there. The long window keeps a slow machine from counting the
        // script as started, and costs no time because the wait ends when the script does.
        startEmulator("Quitter", program, {"game.bin"}, [&settled](const std::string& error) { settled.set_value(error); },
                      std::chrono::seconds(20));
        EXPECT_EQ(settled.get_future().get(), std::string("Quitter quit at once (exit 3)\n\n") + c.shown +
                                                  "\n\nAll it wrote is in " + emulatorOutputLogPath() + ".")
            << c.name;
    }
}

TEST(StorefrontLaunchUri, PutsOnlySafeIdsIntoTheUris) {
    struct Case {
        Storefront storefront;
        std::string id;
        std::string expected;
    };
    // Steam ids with anything but digits give an empty URI, while Epic and GOG ids are encoded, so
    // "/", "?" and "&" stay part of the id as %2F, %3F and %26. The value 7 matches no case of the
    // switch.
    const Case cases[] = {
        {Storefront::Steam, "440", "steam://rungameid/440"},
        {Storefront::Steam, "440 -console", ""},
        {Storefront::Steam, "440/../../x", ""},
        {Storefront::Steam, "", ""},
        {Storefront::Epic, "Fortnite:Main Game", "com.epicgames.launcher://apps/Fortnite%3AMain%20Game?action=launch&silent=true"},
        {Storefront::Epic, "a&b?c", "com.epicgames.launcher://apps/a%26b%3Fc?action=launch&silent=true"},
        {Storefront::GOG, "1207658924", "goggalaxy://openGameView/1207658924"},
        {Storefront::GOG, "12/../x?y", "goggalaxy://openGameView/12%2F..%2Fx%3Fy"},
        {static_cast<Storefront>(7), "1", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(storefrontLaunchUri(c.storefront, c.id), c.expected) << c.id;
}

TEST_F(LauncherTest, StorefrontGamesStartThroughTheirClientOrTheirInstalledProgram) {
    const std::string program = test::installRecorder(dir_.path() + "/Game Dir/game");
    Game installed;
    installed.romPath = program;
    // The program file still exists, so only the flag can send this game to the client.
    Game knownUninstalled = installed;
    knownUninstalled.storefrontInstalled = false;
    // A folder is not a program file, so this game counts as not installed although its path
    // exists and its flag is unset.
    Game folderPath;
    folderPath.romPath = dir_.path() + "/Game Dir";
    struct Case {
        Game game;
        Storefront storefront;
        std::string id;
        Args expectedArgs;  // after the program's own path; empty: the program itself started
    };
    const Case cases[] = {
        {installed, Storefront::Steam, "440", {"steam://rungameid/440"}},
        // An installed Epic game still goes through the client while the client takes it.
        {installed, Storefront::Epic, "Sugar:Cube", {"com.epicgames.launcher://apps/Sugar%3ACube?action=launch&silent=true"}},
        {knownUninstalled, Storefront::GOG, "1207", {"goggalaxy://openGameView/1207"}},
        {folderPath, Storefront::GOG, "1207", {"goggalaxy://openGameView/1207"}},
        // An installed GOG game always starts from its program.
        {installed, Storefront::GOG, "1207", {}},
    };
    for (const Case& c : cases) {
        test::expectRecordAt(record_);
        EXPECT_EQ(launchStorefrontGame(c.game, c.storefront, c.id), "") << c.id;
        const auto record = test::waitForRecord(record_);
        ASSERT_TRUE(record) << c.id;
        if (c.expectedArgs.empty()) {
            EXPECT_EQ(record->args, Args{program});
            // A direct start runs in the program's own folder, as startProcess promises.
            EXPECT_EQ(record->cwd, dir_.path() + "/Game Dir");
        } else {
            // The first argument is the recorder that the handler ran; what follows is the URI it
            // was given.
            EXPECT_EQ(Args(record->args.begin() + 1, record->args.end()), c.expectedArgs) << c.id;
        }
    }
    // Clears the last record, so the check at the end can tell that neither refused call left a
    // new one.
    test::expectRecordAt(record_);
    EXPECT_EQ(launchStorefrontGame(installed, Storefront::Steam, "440 --evil"), "This game's Steam app id is not valid.");
    EXPECT_EQ(launchStorefrontGame(installed, static_cast<Storefront>(3), "1"), "Unknown storefront.");
    EXPECT_FALSE(pathExists(record_));
}

// Runs the refusal cases on a desktop without any handler; the mismatches, one per line.
std::string refusalMismatches() {
    test::TempDir dir("quarn-no-handlers");
    // The support header's environment has already set up handlers in this process too. This call
    // can still replace them because nothing has been launched yet.
    test::useTestDesktop(dir.path(), false);
    const std::string program = test::installRecorder(dir.path() + "/Game Dir/game");
    Game installed;
    installed.romPath = program;
    Game notInstalled = installed;
    // Without the flag the existing program would be started for Epic and GOG, and their texts
    // would not be reached.
    notInstalled.storefrontInstalled = false;
    std::string mismatches;
    // Collects differences as text, because a failed test assertion in the child process would not
    // fail the test in the parent.
    const auto expect = [&](const std::string& got, const std::string& wanted) {
        if (got != wanted) mismatches += "got \"" + got + "\", wanted \"" + wanted + "\"\n";
    };
    // The installed game serves here, since a Steam start does not fall back to the program.
    expect(launchStorefrontGame(installed, Storefront::Steam, "440"), "Steam is not installed.");
    expect(launchStorefrontGame(notInstalled, Storefront::Epic, "Sugar"), "The Epic Games Launcher is not installed.");
    expect(launchStorefrontGame(notInstalled, Storefront::GOG, "1207"), "GOG Galaxy is not installed.");
    const std::string document = dir.file("notes.txt");
    test::writeTestFile(document, "notes");
    if (shellExecuteOpen(document)) mismatches += "a document opened without a handler\n";
    // A refused Epic URI falls back to the installed program.
    const std::string record = test::expectRecordAt(dir.file("record"));
    expect(launchStorefrontGame(installed, Storefront::Epic, "Sugar"), "");
    const auto recorded = test::waitForRecord(record);
    // The program's path alone, with no URI after it, shows a direct start.
    if (!recorded || recorded->args != Args{program}) mismatches += "the installed Epic game did not start\n";
    return mismatches;
}

// The desktop library reads its handler folders once per process, so the cases without any
// handler run in a fresh copy of the test program.
TEST(LauncherRefusals, RefusedUrisGiveTheClientsTexts) {
    // The other style only forks, and the child would inherit any handler folders the desktop
    // library had already read for earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        const std::string mismatches = refusalMismatches();
        // The framework prints the child's error output when the exit status is not the expected
        // one, so the differences reach the test report.
        std::cerr << mismatches;
        // std::exit does not run the destructors of local objects, but refusalMismatches has
        // returned by now, so its temp folder object is already destroyed.
        std::exit(mismatches.empty() ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qn
