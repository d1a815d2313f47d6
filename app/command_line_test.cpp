/*
 * Checks the command line on three levels: argument lists through parseCommandLine, number texts
 * through leadingInt, and the real program as a child process. The tests are tables whose rows run
 * through one loop, and the parser tests print a row's joined arguments on failure so that it can
 * be found. The child is judged from outside, by its exit code, its output and the absence of a
 * data folder.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <chrono>

#include "foundation/paths.h"
#include "foundation/text.h"
#include "testing/quarn_child.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

TEST(CommandLine, OptionsAreReadAsTheLauncherDefinesThem) {
    struct Case {
        std::vector<std::string> args;
        bool guest;
        std::string join;
        unsigned seat;
        bool selfTest;
    };
    // In the "--join --seat 3" row the parser first stores "--seat" as the join text, then meets
    // "--seat" itself and reads 3. For " 7th" leadingInt skips the blank, reads 7 and stops at the
    // "t".
    const Case cases[] = {
        {{"quarn"}, false, "", 0, false},
        {{"quarn", "--guest", "--join", "192.168.1.20", "--seat", "2"}, true, "192.168.1.20", 2, false},
        {{"quarn", "--join", "host", "--guest"}, true, "", 0, false},     // "--join" before "--guest" is ignored
        {{"quarn", "--guest", "--join"}, true, "", 0, false},             // no value after the last "--join"
        {{"quarn", "--guest", "--selftest"}, true, "", 0, false},          // the guest wins
        {{"quarn", "--selftest"}, false, "", 0, true},
        {{"quarn", "--SELFTEST"}, false, "", 0, false},                    // options are case-sensitive
        {{"quarn", "--guest", "--seat", "x"}, true, "", 0, false},         // not a number gives 0
        {{"quarn", "--guest", "--seat", " 7th"}, true, "", 7, false},
        {{"quarn", "--guest", "--join", "--seat", "3"}, true, "--seat", 3, false},  // a value is also an option
        {{"quarn", "--guest", "--join", "QUARN1 https://x.trycloudflare.com ABC123"}, true,
         "QUARN1 https://x.trycloudflare.com ABC123", 0, false},
    };
    for (const Case& c : cases) {
        CommandLine line = parseCommandLine(c.args);
        const std::string shown = join(c.args, " ");
        EXPECT_EQ(line.guest, c.guest) << shown;
        EXPECT_EQ(line.joinText, c.join) << shown;
        EXPECT_EQ(line.seat, c.seat) << shown;
        EXPECT_EQ(line.selfTest, c.selfTest) << shown;
    }
}

TEST(CommandLine, HeadlessGuestOptions) {
    struct Case {
        std::vector<std::string> args;
        bool headless;
        int frames;
        std::string dumpFrame;
        bool writeLog;
    };
    // "-5" is read as -5 and raised to 0, no limit. A closing "--dump-frame" leaves the path empty
    // because the parser stops before it would read a value past the end.
    const Case cases[] = {
        {{"quarn", "--guest", "--join", "127.0.0.1"}, false, 0, "", false},
        {{"quarn", "--guest", "--join", "127.0.0.1", "--headless", "--frames", "120", "--dump-frame", "/tmp/f.png"},
         true, 120, "/tmp/f.png", false},
        {{"quarn", "--guest", "--log", "--headless"}, true, 0, "", true},  // flags count at the end too
        {{"quarn", "--headless", "--guest"}, false, 0, "", false},         // only after "--guest"
        {{"quarn", "--guest", "--headless", "--frames", "-5"}, true, 0, "", false},
        {{"quarn", "--guest", "--headless", "--dump-frame"}, true, 0, "", false},
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(c.args);
        const std::string shown = join(c.args, " ");
        EXPECT_EQ(line.headless, c.headless) << shown;
        EXPECT_EQ(line.frames, c.frames) << shown;
        EXPECT_EQ(line.dumpFrame, c.dumpFrame) << shown;
        EXPECT_EQ(line.writeLog, c.writeLog) << shown;
    }
}

TEST(CommandLine, HelpAndUnknownArgumentsAreFound) {
    struct Case {
        std::vector<std::string> args;
        bool help;
        std::string unknown;
    };
    // Both fields are filled from the whole list, before and apart from the search for "--guest",
    // so "--bogus --help" sets the two together. After "--join" the word "--help" is a value and
    // sets neither.
    const Case cases[] = {
        {{"quarn"}, false, ""},
        {{"quarn", "--help"}, true, ""},
        {{"quarn", "-h"}, true, ""},
        {{"quarn", "--guest", "--join", "host", "--help"}, true, ""},
        {{"quarn", "--bogus"}, false, "--bogus"},
        {{"quarn", "--SELFTEST"}, false, "--SELFTEST"},  // options are case-sensitive
        {{"quarn", "game.nes"}, false, "game.nes"},
        {{"quarn", "--selftest", "--x", "--y"}, false, "--x"},  // the first one is named
        {{"quarn", "--bogus", "--help"}, true, "--bogus"},      // help is asked for all the same
        // Values are no options, and a value is also read as an option.
        {{"quarn", "--guest", "--join", "--help"}, false, ""},
        {{"quarn", "--guest", "--join", "--seat", "3"}, false, ""},
        {{"quarn", "--guest", "--join", "h", "--seat", "2", "--headless", "--frames", "9", "--dump-frame", "f.png",
          "--log"},
         false, ""},
        {{"quarn", "--guest", "--join", "h", "stray"}, false, "stray"},
        {{"quarn", "--guest", "--seat"}, false, ""},  // no value after the last option
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(c.args);
        const std::string shown = join(c.args, " ");
        EXPECT_EQ(line.help, c.help) << shown;
        EXPECT_EQ(line.unknown, c.unknown) << shown;
    }
}

// The real program, as a user types it: the options are listed and nothing starts (no log, no
// library in the data folder), whatever the display.
TEST(CommandLine, TheProgramListsItsOptionsInsteadOfStarting) {
    // Unlike in the tables above, args holds only the options, without the program's name in
    // front.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string firstLine;
    };
    // Help ends with 0, an unknown option with 2. In the last row "2" is unknown as well, since
    // "--sit" is no option that takes a value, but only the first unknown argument is named.
    const Case cases[] = {
        {{"--help"}, 0, "Usage: quarn [option...]"},
        {{"-h"}, 0, "Usage: quarn [option...]"},
        {{"--bogus"}, 2, "quarn: unknown option \"--bogus\""},
        {{"--guest", "--join", "host", "--sit", "2"}, 2, "quarn: unknown option \"--sit\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        test::TempDir dir("quarn-options");
        // The path is only named here, not created, and each row has its own temporary folder. A
        // data folder found at the end of the row therefore comes from this row's child.
        const std::string data = dir.file("data");
        const std::string output = dir.file("output.txt");
        test::QuarnChild child = test::startQuarn({"QUARN_DATA_DIR=" + data}, output, {}, c.args);
        // Without a child there is nothing to wait for, so the test stops here instead of going on
        // to the next checks.
        ASSERT_GT(child.pid, 0);
        // The wait is bounded because a launcher that opened its library instead of listing the
        // options would keep running.
        EXPECT_EQ(test::waitForExit(child, std::chrono::seconds(30)), c.exitCode);
        // Called whatever the wait gave, so that a child still running is not left behind for the
        // next row.
        test::killQuarn(child);
        const std::string text = test::readTestFile(output);
        // Without a line break, find gives npos and substr takes the whole text, so a single
        // unfinished line is compared too.
        EXPECT_EQ(text.substr(0, text.find('\n')), c.firstLine) << text;
        // The text for an unknown option ends with the same help as "--help" prints, so every row
        // must show all of these options.
        for (const char* option : {"--selftest", "--guest", "--join", "--seat", "--headless", "--frames",
                                   "--dump-frame", "--log", "--help"}) {
            EXPECT_NE(text.find(option), std::string::npos) << option << " is not listed:\n" << text;
        }
        EXPECT_FALSE(pathExists(data)) << "the program started: its data folder was made";
    }
}

TEST(CommandLine, LeadingIntReadsLikeTheCRuntime) {
    struct Case {
        const char* text;
        int value;
    };
    // The two long numbers lie outside the int range and are clamped to its ends. The lowest int
    // is written as -2147483647 - 1 because 2147483648 alone does not fit an int.
    const Case cases[] = {{"2", 2}, {"-3", -3}, {"+4", 4}, {"  12ab", 12}, {"", 0}, {"abc", 0},
                          {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
    for (const Case& c : cases) EXPECT_EQ(leadingInt(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace qn
