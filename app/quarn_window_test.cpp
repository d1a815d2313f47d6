// Starts the real program on the test X server and looks at what it does: the first frames, a
// picture of the main window, a second start handing over to the first, and an orderly exit that
// leaves the library and the settings as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <thread>

#include "foundation/paths.h"
#include "library/model/store.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace qn {
namespace {

using Clock = std::chrono::steady_clock;

struct Child {
    pid_t pid = -1;
    std::string output;  // file that receives stdout and stderr
};

// The program with the arguments; the variables named in extraEnvironment replace the test's own.
Child startQuarn(const std::vector<std::string>& extraEnvironment, const std::string& outputFile,
                 const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(extraEnvironment.begin(), extraEnvironment.end(),
                                          [&](const std::string& extra) { return extra.rfind(name + "=", 0) == 0; });
        if (entry.rfind("QUARN_", 0) != 0 && !replaced) env.push_back(entry);
    }
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    env.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {QUARN_EXECUTABLE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    Child child;
    child.output = outputFile;
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// The exit code, or -1 when the process did not end normally within the time.
int waitForExit(Child& child, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (Clock::now() < deadline) {
        pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) {
            child.pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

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
        for (Child* child : {&first, &second}) {
            if (child->pid > 0) {
                kill(child->pid, SIGKILL);
                waitpid(child->pid, nullptr, 0);
            }
        }
    }
    Child first, second;
};

TEST_F(QuarnWindow, OpensDrawsHandsOverToItselfAndShutsDownLeavingTheDataIntact) {
    qn::test::TempDir data("quarn-window-data");
    qn::test::TempDir logs("quarn-window-logs");
    const std::string database = joinPath(data.path(), "GameLibrary.db");
    {
        Store& store = Store::instance();
        std::string error;
        ASSERT_TRUE(store.open(database, error)) << error;
        Emulator emulator;
        emulator.id = "snes";
        emulator.name = "Super Nintendo";
        ASSERT_TRUE(store.upsertEmulator(emulator));
        Game game;
        game.id = "mario";
        game.title = "Super Mario World";
        game.emulatorIDString = "snes";
        ASSERT_TRUE(store.upsertGame(game));
        store.close();
    }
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
        std::lock_guard<StoreMutex> lock(store.mutex);
        ASSERT_EQ(store.games.size(), 1u);
        EXPECT_EQ(store.games[0].title, "Super Mario World");
        ASSERT_EQ(store.emulators.size(), 1u);
        EXPECT_EQ(store.emulators[0].name, "Super Nintendo");
    }
    store.close();
}

// The streaming guest is the same program started with "--guest": a window of its own, closed the
// orderly way by a termination request; where no display is, it refuses to start.
TEST_F(QuarnWindow, TheGuestModeOpensItsOwnWindowAndNeverRunsUnseen) {
    qn::test::TempDir data("quarn-guest-data");
    qn::test::TempDir logs("quarn-guest-logs");
    const std::string picture = std::string(QUARN_ARTIFACTS_DIR) + "/guest_window.png";
    std::remove(picture.c_str());
    first = startQuarn({"QUARN_DATA_DIR=" + data.path(), "QUARN_SCREENSHOT=" + picture}, logs.file("guest.txt"),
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

    second = startQuarn({"QUARN_DATA_DIR=" + data.path(), "DISPLAY="}, logs.file("unseen.txt"), {"--guest"});
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(waitForExit(second, std::chrono::seconds(30)), 1);
    EXPECT_NE(readText(logs.file("unseen.txt")).find("Quarn could not open its window"), std::string::npos)
        << readText(logs.file("unseen.txt"));
}

}  // namespace
}  // namespace qn
