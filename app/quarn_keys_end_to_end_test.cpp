// The keyboard alone, as a person uses it, on the real program: Quarn runs on an X server of the
// test's own and gets nothing but key taps made with XTest, each pressed and let go at once (as
// quick as a tap can be). A message greets it (the start-up cleanup of a game whose emulator is
// gone); Escape closes it; Escape (B) again goes to the covers, Left to the sidebar, Right back
// to the covers, and Enter plays the selected game, an argument-recording stand-in for the emulator.
// Every step leaves a picture in the build folder's "artifacts" folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "foundation/paths.h"
#include "library/model/store.h"
#include "platform/remote_input.h"
#include "platform/screen_capture.h"
#include "testing/argv_record.h"
#include "testing/media/private_x_server.h"
#include "testing/media/screen_pixels.h"
#include "testing/quarn_child.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

using Clock = std::chrono::steady_clock;

// Windows virtual-key codes, as the injected keys are named.
constexpr uint8_t kEscape = 27, kEnter = 13, kLeft = 37, kRight = 39;

// The main window's background, and the same under the dimming of a modal message.
const test::Rgb kWindowBackground = {23, 23, 26};
const test::Rgb kDimmedBackground = {86, 86, 88};
// The orange outline of the selected cover.
const test::Rgb kSelectionOutline = {255, 140, 40};

class QuarnKeysEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x.running()) GTEST_SKIP() << "no X server of the test's own: " << x.why();
        std::string why;
        if (!platform::remoteInputAvailable(why)) GTEST_SKIP() << why;
        capture = platform::ScreenCapture::open(why);
        ASSERT_NE(capture, nullptr) << why;
        ASSERT_FALSE(test::argvRecorderPath().empty()) << "the argument recorder was not built";
    }
    void TearDown() override { test::killQuarn(quarn); }

    // A library of one emulator (the recording stand-in) with three games, and one game whose
    // emulator is gone, which the start-up cleanup removes and reports in a message.
    void seedLibrary() {
        Store& store = Store::instance();
        std::string error;
        ASSERT_TRUE(store.open(data.file("GameLibrary.db"), error)) << error;
        Emulator emulator;
        emulator.id = "snes";
        emulator.name = "Super Nintendo";
        emulator.executablePath = data.file("emulator/snes-emu");
        emulator.launchArgumentTemplate = "{rom}";
        std::filesystem::create_directories(parentPath(emulator.executablePath));
        std::filesystem::copy_file(test::argvRecorderPath(), emulator.executablePath);
        std::filesystem::permissions(emulator.executablePath, std::filesystem::perms::owner_all);
        ASSERT_TRUE(store.upsertEmulator(emulator));
        int order = 0;
        for (const char* title : {"Chrono Trigger", "EarthBound", "Super Metroid"}) {
            Game game;
            game.id = "snes" + std::to_string(order);
            game.title = title;
            game.emulatorIDString = "snes";
            game.romPath = data.file("roms/" + game.id + ".sfc");
            game.sortOrder = order++;
            test::writeTestFile(game.romPath, "rom");
            ASSERT_TRUE(store.upsertGame(game));
        }
        Game ghost;
        ghost.id = "ghost";
        ghost.title = "Ghost";
        ghost.emulatorIDString = "gone";
        ghost.romPath = data.file("roms/ghost.sfc");
        ghost.sortOrder = order;
        ASSERT_TRUE(store.upsertGame(ghost));
        store.close();
        test::writeTestFile(data.file("settings.json"),
                            R"({"FirstRun.ChecksShown": true, "Window.Placement": [0, 0, 1280, 800, 0],
                                "Library.CoverWidth": 150, "Storefronts.Enabled": []})");
    }

    test::ScreenPixels grab() {
        platform::ScreenImage image;
        if (!capture->grab(image)) return {};
        return test::screenPixelsOf(image);
    }

    // Share of the screen in the colour.
    static double share(const test::ScreenPixels& screen, test::Rgb colour) {
        if (screen.width == 0) return 0.0;
        size_t count = 0;
        for (int y = 0; y < screen.height; y += 4) {
            for (int x = 0; x < screen.width; x += 4) count += screen.near(x, y, colour, 6) ? 1 : 0;
        }
        return static_cast<double>(count) / ((screen.width / 4) * (screen.height / 4));
    }

    // Grabs until the screen shows what `shows` looks for (60 s at most), and keeps the picture.
    template <typename Shows>
    bool waitFor(Shows&& shows, const std::string& picture) {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        for (;;) {
            last = grab();
            if (shows(last)) break;
            if (Clock::now() > deadline) {
                last.savePng(std::string(QUARN_ARTIFACTS_DIR) + "/" + picture);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // A few frames more, so the picture shows the frame after the change has settled.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        last = grab();
        last.savePng(std::string(QUARN_ARTIFACTS_DIR) + "/" + picture);
        return true;
    }

    // Down and up with nothing between: quicker than any frame of the program.
    static void tap(uint8_t key) {
        std::string why;
        ASSERT_TRUE(platform::pressVirtualKey(key, true, why)) << why;
        ASSERT_TRUE(platform::pressVirtualKey(key, false, why)) << why;
    }
    // Taps a key and gives the program time to draw its answer, as a person would.
    static void tapAndLook(uint8_t key) {
        tap(key);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    void keep(const std::string& picture) {
        last = grab();
        last.savePng(std::string(QUARN_ARTIFACTS_DIR) + "/" + picture);
    }

    std::string output() const {
        std::string text, log;
        readFile(logs.file("quarn.txt"), text);
        readFile(data.file("quarn.log"), log);
        return text + log;
    }

    test::PrivateXServer x{1280, 800};
    std::unique_ptr<platform::ScreenCapture> capture;
    test::TempDir data{"quarn-keys-data"};
    test::TempDir logs{"quarn-keys-logs"};
    test::QuarnChild quarn;
    test::ScreenPixels last;
};

TEST_F(QuarnKeysEndToEnd, EscapeAMessageThenSidebarToCoversAndEnterPlays) {
    ASSERT_NO_FATAL_FAILURE(seedLibrary());
    const std::string record = logs.file("record");
    quarn = test::startQuarn({"QUARN_DATA_DIR=" + data.path(), "QUARN_ARGV_RECORD=" + record}, logs.file("quarn.txt"));
    ASSERT_GT(quarn.pid, 0);

    // The cleanup's message comes up over the dimmed window.
    ASSERT_TRUE(waitFor([](const test::ScreenPixels& s) { return share(s, kDimmedBackground) > 0.3; },
                        "keys_1_message.png"))
        << "no message came up (see the picture)\n" << output();
    tap(kEscape);
    ASSERT_TRUE(waitFor([](const test::ScreenPixels& s) { return share(s, kWindowBackground) > 0.3; },
                        "keys_2_message_closed.png"))
        << "a tap of Escape did not close the message (see the picture)\n" << output();

    // Escape again is B: back to the covers, onto the first. Left goes to the sidebar's selected
    // line ("All").
    tapAndLook(kEscape);
    tapAndLook(kLeft);
    keep("keys_3_sidebar.png");
    // Right from the sidebar goes to the covers; the first is selected (its orange outline).
    tapAndLook(kRight);
    ASSERT_TRUE(waitFor([](const test::ScreenPixels& s) { return s.find(kSelectionOutline, 8, 150, 170, 200, 260); },
                        "keys_4_covers.png"))
        << "Right from the sidebar did not reach the covers (see the picture)\n" << output();
    EXPECT_FALSE(fileExists(record)) << "nothing has started yet";

    tap(kEnter);
    const auto started = test::waitForRecord(record);
    keep("keys_5_played.png");
    ASSERT_TRUE(started) << "Enter on the selected cover did not start it\n" << output();
    EXPECT_EQ(started->args.back(), data.file("roms/snes0.sfc")) << "the first cover, Chrono Trigger";

    // The program ends the orderly way.
    ASSERT_EQ(kill(quarn.pid, SIGTERM), 0);
    EXPECT_EQ(test::waitForExit(quarn, std::chrono::seconds(30)), 0) << output();
}

}  // namespace
}  // namespace qn
