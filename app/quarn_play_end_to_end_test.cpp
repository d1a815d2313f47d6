// Play on a desktop, as a new user meets it: the real program on an X server of the test's own,
// driven by keys and clicks made with XTest. An emulator that quits at once (a stand-in that
// writes one line to its error output and exits 3, as an emulator does with a file it cannot
// read) is told in a box with the line it wrote, whether the game was played by Enter or by a
// click on its cover, and whatever the keys pressed with it do to the focus behind the box; the
// box's "Open log" hands the emulator output log to the desktop's program for it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "app/test_support/quarn_on_screen.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "testing/folder_watch.h"

namespace qn {
namespace {

namespace fs = std::filesystem;

class QuarnPlayEndToEnd : public test::QuarnOnScreen {
protected:
    QuarnPlayEndToEnd() : QuarnOnScreen("quarn-play") {}

    // An emulator "Fail fast GB" whose program quits at once with the line a real one writes for
    // a file it cannot read, and a game of it whose file is empty; a desktop of the test's own
    // whose program for text files writes the address it is given into the "opened" file.
    void seedLibrary(const std::string& before = "") {
        Store& store = Store::instance();
        std::string error;
        ASSERT_TRUE(store.open(data.file("GameLibrary.db"), error)) << error;
        const std::string emulator = data.file("emulator/fail-fast");
        test::writeTestFile(emulator, "#!/bin/sh\n" + before + "echo 'Unrecognized file format.' >&2\nexit 3\n");
        fs::permissions(emulator, fs::perms::owner_all);
        test::seed(store, Emulator{.id = "gb", .name = "Fail fast GB", .executablePath = emulator,
                                   .launchArgumentTemplate = "{rom}"});
        const std::string rom = data.file("roms/Tetris.gb");
        test::writeTestFile(rom, "");
        test::seed(store, Game{.id = "tetris", .title = "Tetris", .romPath = rom, .emulatorIDString = "gb"});
        store.close();
        writeSettings(R"(, "Library.CoverWidth": 150)");

        const std::string handler = desktop.file("open-text");
        test::writeTestFile(handler, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + openedFile + "'\n");
        fs::permissions(handler, fs::perms::owner_all);
        const std::string types = "text/x-log;text/plain;application/octet-stream;";
        test::writeTestFile(desktop.file("data/applications/quarn-test-text.desktop"),
                            "[Desktop Entry]\nType=Application\nName=Text\nExec=\"" + handler +
                                "\" %u\nMimeType=" + types + "\n");
        std::string defaults = "[Default Applications]\n";
        for (const std::string& type : split(types, ';', false)) defaults += type + "=quarn-test-text.desktop\n";
        test::writeTestFile(desktop.file("data/applications/mimeapps.list"), defaults);
        test::writeTestFile(desktop.file("config/mimeapps.list"), defaults);
        fs::create_directories(desktop.file("system-data"));
        fs::create_directories(desktop.file("system-config"));
        environment = {"XDG_DATA_HOME=" + desktop.file("data"), "XDG_CONFIG_HOME=" + desktop.file("config"),
                       "XDG_DATA_DIRS=" + desktop.file("system-data"),
                       "XDG_CONFIG_DIRS=" + desktop.file("system-config"), "GIO_USE_VFS=local"};
    }

    // The box of a failed start, read on the screen: its title, the emulator's line, where the log
    // is and "Open log".
    bool waitForFailureBox(const std::string& picture) {
        return waitForText(
            [](const std::string& shown) {
                return shown.find("Launch failed") != std::string::npos &&
                       shown.find("Fail fast GB quit at once (exit 3)") != std::string::npos &&
                       shown.find("Unrecognized file format.") != std::string::npos &&
                       shown.find("emulator-output.log") != std::string::npos &&
                       shown.find("Open log") != std::string::npos;
            },
            picture);
    }
    std::string opened() const {
        std::string text;
        readFile(openedFile, text);
        return text;
    }

    test::TempDir desktop{"quarn-play-desktop"};
    const std::string openedFile = logs.file("opened");
    // Made with the fixture, so no write of the handler is missed.
    test::FolderWatch openedWritten{logs.path()};
};

TEST_F(QuarnPlayEndToEnd, AnEmulatorThatQuitsAtOnceIsToldInABoxWhoseOpenLogOpensTheLog) {
    ASSERT_NO_FATAL_FAILURE(seedLibrary());
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitForText([](const std::string& t) { return t.find("Tetris") != std::string::npos; },
                            "play_0_library.png"))
        << output();

    // By keys: Escape goes to the covers, onto the first; Enter plays it.
    tapAndLook(kEscape);
    tap(kEnter);
    ASSERT_TRUE(waitForFailureBox("play_1_failed_by_enter.png"))
        << "no box told the failed start (see the picture):\n" << shownText() << output();

    // "Open log" hands the log to the desktop's program for text files; the box stays.
    const std::optional<test::Box> openLog = findShown("Open log");
    ASSERT_TRUE(openLog.has_value());
    click(openLog->centreX(), openLog->centreY());
    ASSERT_TRUE(openedWritten.waitUntil([&] { return !opened().empty(); }, std::chrono::seconds(60)))
        << "Open log opened nothing\n" << output();
    // The desktop hands a local file's path for "%u".
    EXPECT_EQ(opened(), data.file("emulator-output.log") + "\n");
    std::string log;
    ASSERT_TRUE(readFile(data.file("emulator-output.log"), log));
    EXPECT_NE(log.find("Unrecognized file format."), std::string::npos) << log;
    EXPECT_TRUE(findShown("Launch failed").has_value()) << "the box went with Open log:\n" << shownText();
    tapAndLook(kEscape);
    ASSERT_TRUE(waitFor(kWindowBackground, "play_2_closed.png")) << output();

    // By the mouse: the round play button in the middle of the hovered cover, which stands (150
    // wide) above its title, from the same left edge.
    const std::optional<test::Box> title = findShown("Tetris");
    ASSERT_TRUE(title.has_value()) << shownText();
    click(title->left + 75, title->top - 120);
    ASSERT_TRUE(waitForFailureBox("play_3_failed_by_click.png"))
        << "no box told the failed start played by a click (see the picture):\n" << shownText() << output();
    tapAndLook(kEscape);
    endQuarn();
}

// Found playing by Enter: the box never showed. The box is a modal window, and a move of the
// keyboard focus behind it in the frames after it came up closed it, after which it was dropped
// unseen. Enter plays a game whose emulator takes a moment to quit (it waits for the test), and an
// arrow is pressed as it quits: Left from the covers to the sidebar, in the very frame the box
// comes up (the program is held still meanwhile). The box stays, the arrows pressed while it shows
// move nothing behind it, and Escape closes it.
TEST_F(QuarnPlayEndToEnd, TheBoxStaysWhenAnArrowPressedAsItComesUpMovesTheFocusBehindIt) {
    const std::string started = logs.file("started");
    // The emulator waits for the word in a plain file: a pipe's reader is let go by anything that
    // opens the pipe for writing and closes it, which a test running beside this one was seen to do
    // (the emulator quit before the program was held, 2 times in 37 runs beside a busy machine).
    const std::string go = logs.file("go");
    ASSERT_NO_FATAL_FAILURE(seedLibrary("echo $$ > '" + started + "'\nuntil [ \"$(cat '" + go +
                                        "' 2>/dev/null)\" = go ]; do sleep 0.02; done\n"));
    ASSERT_NO_FATAL_FAILURE(startQuarn());
    ASSERT_TRUE(waitForText([](const std::string& t) { return t.find("Tetris") != std::string::npos; },
                            "play_arrow_0_library.png"))
        << output();
    tapAndLook(kEscape);
    tap(kEnter);
    std::string pid;
    ASSERT_TRUE(openedWritten.waitUntil([&] { return readFile(started, pid) && !trim(pid).empty(); },
                                        std::chrono::seconds(60)))
        << "Enter started nothing\n" << output();
    ASSERT_TRUE(test::holdStill(quarn));
    {
        // The emulator quits while the program is held still, and the arrow waits for it.
        std::ofstream release(go);
        release << "go\n";
    }
    // Its end waits unseen for the program to look (a zombie), at most 60 s.
    const std::string emulatorState = "/proc/" + trim(pid) + "/stat";
    // Files of /proc have no size to read by: a stream reads them.
    const auto readStat = [&] {
        std::ifstream in(emulatorState);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const auto quit = [&] {
        const std::string stat = readStat();
        const size_t end = stat.rfind(')');
        return end != std::string::npos && stat.size() > end + 2 && stat[end + 2] == 'Z';
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!quit() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(quit()) << "the emulator did not quit: " << readStat() << output();
    tap(kLeft);
    ASSERT_EQ(kill(quarn.pid, SIGCONT), 0);
    settle();
    ASSERT_TRUE(waitForFailureBox("play_arrow_1_box.png"))
        << "no box told the failed start (see the picture):\n" << shownText() << output();
    tapAndLook({kLeft, kRight});
    EXPECT_TRUE(findShown("Launch failed").has_value()) << shownText();
    tapAndLook(kEscape);
    ASSERT_TRUE(waitFor(kWindowBackground, "play_arrow_2_closed.png")) << output();
    endQuarn();
}

}  // namespace
}  // namespace qn
