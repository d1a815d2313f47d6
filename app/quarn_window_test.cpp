// Starts the real program on the test X server and looks at what it does: the first frames, a
// picture of the main window, a second start handing over to the first, and an orderly exit that
// leaves the library and the settings as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <stb_image.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "foundation/paths.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "testing/quarn_child.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

using Clock = std::chrono::steady_clock;

using test::QuarnChild;
using test::startQuarn;
using test::waitForExit;

bool waitForFile(const std::string& path, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (fileExists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string readText(const std::string& path) {
    std::string text;
    readFile(path, text);
    return text;
}

// A library of one emulator and one game, played at the time given.
void seedLibrary(const std::string& database, std::optional<double> lastPlayed) {
    Store& store = Store::instance();
    std::string error;
    ASSERT_TRUE(store.open(database, error)) << error;
    test::seed(store, Emulator{.id = "snes", .name = "Super Nintendo"});
    test::seed(store, Game{.id = "mario", .title = "Super Mario World", .emulatorIDString = "snes",
                           .lastPlayed = lastPlayed});
    store.close();
}

// How many pixels of a PNG each test matches (RGBA pixels), with the picture's size (0 x 0 when
// it cannot be read).
struct PictureCounts {
    int width = 0, height = 0;
    std::vector<size_t> matching;
};
using PixelTest = std::function<bool(const unsigned char* rgba)>;
PictureCounts countColours(const std::string& png, const std::vector<PixelTest>& tests) {
    PictureCounts counts;
    counts.matching.assign(tests.size(), 0);
    int channels = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &counts.width, &counts.height, &channels, 4);
    if (pixels == nullptr) return {0, 0, counts.matching};
    const size_t total = static_cast<size_t>(counts.width) * counts.height;
    for (size_t i = 0; i < total; ++i) {
        for (size_t t = 0; t < tests.size(); ++t) counts.matching[t] += tests[t](pixels + i * 4) ? 1 : 0;
    }
    stbi_image_free(pixels);
    return counts;
}
bool isDark(const unsigned char* p) { return p[0] < 40 && p[1] < 40 && p[2] < 40; }
bool isOrange(const unsigned char* p) { return p[0] > 180 && p[1] > 100 && p[1] < 170 && p[2] < 90; }
bool isLight(const unsigned char* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }

class QuarnWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "DISPLAY is not set: no X server to open the window on";
    }
    void TearDown() override {
        test::killQuarn(first);
        test::killQuarn(second);
    }
    QuarnChild first, second;
};

TEST_F(QuarnWindow, OpensDrawsHandsOverToItselfAndShutsDownLeavingTheDataIntact) {
    qn::test::TempDir data("quarn-window-data");
    qn::test::TempDir logs("quarn-window-logs");
    const std::string database = joinPath(data.path(), "GameLibrary.db");
    ASSERT_NO_FATAL_FAILURE(seedLibrary(database, std::nullopt));
    const std::string settingsFile = joinPath(data.path(), "settings.json");
    qn::test::writeTestFile(settingsFile,
                               R"({"FirstRun.ChecksShown": true, "Library.CoverWidth": 180, "Window.Placement": [100, 80, 1100, 780, 0]})");

    const std::string picture = std::string(QUARN_ARTIFACTS_DIR) + "/main_window.png";
    std::remove(picture.c_str());
    first = startQuarn({"QUARN_DATA_DIR=" + data.path(), "QUARN_SCREENSHOT=" + picture}, logs.file("first.txt"));
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(waitForFile(picture, std::chrono::seconds(60))) << readText(logs.file("first.txt"));

    // The picture is the window as drawn: its size, the dark theme, and the orange selected tab.
    const PictureCounts shown = countColours(picture, {isDark, isOrange, isLight});
    EXPECT_EQ(shown.width, 1000);
    EXPECT_EQ(shown.height, 700);
    const size_t count = static_cast<size_t>(shown.width) * shown.height;
    const size_t dark = shown.matching[0], orange = shown.matching[1], light = shown.matching[2];
    EXPECT_GT(dark, count / 2) << "the dark theme fills the window";
    EXPECT_GT(orange, 200u) << "the selected tab is drawn in the accent colour";
    EXPECT_GT(light, 50u) << "menu and tab labels are drawn";

    // A second start finds the first, has it raise its window, and leaves at once.
    second = startQuarn({"QUARN_DATA_DIR=" + data.path()}, logs.file("second.txt"));
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(waitForExit(second, std::chrono::seconds(30)), 0);
    EXPECT_NE(readText(logs.file("second.txt")).find("its window was brought to the front"), std::string::npos)
        << readText(logs.file("second.txt"));

    // Asked to terminate, the first closes its window the orderly way.
    ASSERT_EQ(kill(first.pid, SIGTERM), 0);
    EXPECT_EQ(waitForExit(first, std::chrono::seconds(30)), 0) << readText(logs.file("first.txt"));

    nlohmann::json settings = nlohmann::json::parse(readText(settingsFile), nullptr, false);
    ASSERT_TRUE(settings.is_object()) << readText(settingsFile);
    EXPECT_EQ(settings.value("Library.CoverWidth", 0), 180);
    EXPECT_EQ(settings["Window.Placement"], nlohmann::json::array({100, 80, 1100, 780, 0}));

    Store& store = Store::instance();
    std::string error;
    ASSERT_TRUE(store.open(database, error)) << error;
    {
        StoreLock lock(store.mutex);
        ASSERT_EQ(store.games.size(), 1u);
        EXPECT_EQ(store.games[0].title, "Super Mario World");
        ASSERT_EQ(store.emulators.size(), 1u);
        EXPECT_EQ(store.emulators[0].name, "Super Nintendo");
    }
    store.close();
}

// Numbers in a valid settings file that no control of Quarn writes (0, negative, the largest
// doubles) reach the layout only within the ranges the controls keep to: every start still draws.
TEST_F(QuarnWindow, HandEditedNumbersInTheSettingsDoNotStopTheStart) {
    for (const char* value : {"0", "-100", "1e308", "-1e308"}) {
        SCOPED_TRACE(value);
        qn::test::TempDir data("quarn-window-numbers");
        qn::test::TempDir logs("quarn-window-numbers-logs");
        ASSERT_NO_FATAL_FAILURE(seedLibrary(joinPath(data.path(), "GameLibrary.db"), 1700000000.0));
        const std::string v = value;
        qn::test::writeTestFile(joinPath(data.path(), "settings.json"),
                                "{\"FirstRun.ChecksShown\": true, \"Library.CoverWidth\": " + v +
                                    ", \"Keyboard.OffsetX\": " + v + ", \"Keyboard.OffsetY\": " + v +
                                    ", \"Keyboard.Scale\": " + v + ", \"UISounds.Volume\": " + v +
                                    ", \"LibraryProfiles.RecentLimit\": " + v + "}");
        const std::string picture = logs.file("window.png");
        first = startQuarn({"QUARN_DATA_DIR=" + data.path(), "QUARN_SCREENSHOT=" + picture}, logs.file("out.txt"));
        ASSERT_GT(first.pid, 0);
        EXPECT_TRUE(waitForFile(picture, std::chrono::seconds(60))) << readText(logs.file("out.txt"));
        if (first.pid > 0) kill(first.pid, SIGTERM);
        EXPECT_EQ(waitForExit(first, std::chrono::seconds(30)), 0) << readText(logs.file("out.txt"));
    }
}

// The streaming guest is the same program started with "--guest": a window of its own, closed the
// orderly way by a termination request; where no display is, it refuses to start.
TEST_F(QuarnWindow, TheGuestModeOpensItsOwnWindowAndNeverRunsUnseen) {
    qn::test::TempDir data("quarn-guest-data");
    qn::test::TempDir logs("quarn-guest-logs");
    const std::string picture = std::string(QUARN_ARTIFACTS_DIR) + "/guest_window.png";
    std::remove(picture.c_str());
    first = startQuarn({"QUARN_DATA_DIR=" + data.path(), "QUARN_SCREENSHOT=" + picture}, logs.file("guest.txt"), {},
                       {"--guest", "--seat", "3"});
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(waitForFile(picture, std::chrono::seconds(60))) << readText(logs.file("guest.txt"));
    const PictureCounts shown = countColours(picture, {isDark, [](const unsigned char* p) {
        return p[0] > 90 && p[0] < 130 && p[1] > 160 && p[1] < 200 && p[2] > 230;
    }});
    EXPECT_EQ(shown.width, 1280);
    EXPECT_EQ(shown.height, 800);
    EXPECT_GT(shown.matching[0], static_cast<size_t>(shown.width) * shown.height / 2) << "the dark window";
    EXPECT_GT(shown.matching[1], 1000u) << "the Join button's blue";
    ASSERT_EQ(kill(first.pid, SIGTERM), 0);
    EXPECT_EQ(waitForExit(first, std::chrono::seconds(30)), 0) << readText(logs.file("guest.txt"));

    second = startQuarn({"QUARN_DATA_DIR=" + data.path()}, logs.file("unseen.txt"), {"DISPLAY="}, {"--guest"});
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(waitForExit(second, std::chrono::seconds(30)), 1);
    EXPECT_NE(readText(logs.file("unseen.txt")).find("Quarn could not open its window"), std::string::npos)
        << readText(logs.file("unseen.txt"));
}

}  // namespace
}  // namespace qn
