#include "app/test_support/quarn_on_screen.h"

#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "foundation/paths.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "platform/remote_input.h"

namespace qn::test {
namespace {

using Clock = std::chrono::steady_clock;

// Share of the screen in the colour, from every fourth pixel of every fourth row.
double share(const ScreenPixels& screen, Rgb colour) {
    if (screen.width == 0) return 0.0;
    size_t count = 0;
    for (int y = 0; y < screen.height; y += 4) {
        for (int x = 0; x < screen.width; x += 4) count += screen.near(x, y, colour, 6) ? 1 : 0;
    }
    return static_cast<double>(count) / ((screen.width / 4) * (screen.height / 4));
}

std::string artifact(const std::string& picture) { return std::string(QUARN_ARTIFACTS_DIR) + "/" + picture; }

}  // namespace

QuarnOnScreen::QuarnOnScreen(const std::string& name) : data(name + "-data"), logs(name + "-logs") {}

void QuarnOnScreen::SetUp() {
    if (!x.running()) GTEST_SKIP() << "no X server of the test's own: " << x.why();
    std::string why;
    if (!platform::remoteInputAvailable(why)) GTEST_SKIP() << why;
    capture = platform::ScreenCapture::open(why);
    ASSERT_NE(capture, nullptr) << why;
}

void QuarnOnScreen::TearDown() { killQuarn(quarn); }

void QuarnOnScreen::writeSettings(const std::string& more) {
    const std::string settings =
        R"({"FirstRun.ChecksShown": true, "Window.Placement": [0, 0, 1280, 800, 0], "Storefronts.Enabled": [])";
    writeTestFile(data.file("settings.json"), settings + more + "}");
}

void QuarnOnScreen::addGameWhoseEmulatorIsGone(int sortOrder) {
    seed(Store::instance(), Game{.id = "ghost", .title = "Ghost", .romPath = data.file("roms/ghost.sfc"),
                                 .emulatorIDString = "gone", .sortOrder = sortOrder});
}

void QuarnOnScreen::startQuarn(const std::vector<std::string>& environment) {
    std::vector<std::string> variables = {"QUARN_DATA_DIR=" + data.path()};
    std::vector<std::string> replaced;
    for (const std::string& variable : environment) {
        variables.push_back(variable);
        replaced.push_back(variable.substr(0, variable.find('=') + 1));
    }
    quarn = test::startQuarn(variables, logs.file("quarn.txt"), replaced);
    ASSERT_GT(quarn.pid, 0);
}

bool QuarnOnScreen::running() { return quarn.pid > 0 && waitpid(quarn.pid, nullptr, WNOHANG) == 0; }

std::string QuarnOnScreen::output() const {
    std::string text, log;
    readFile(logs.file("quarn.txt"), text);
    readFile(data.file("quarn.log"), log);
    return text + log;
}

ScreenPixels QuarnOnScreen::grab() {
    platform::ScreenImage image;
    if (!capture->grab(image)) return {};
    return screenPixelsOf(image);
}

// The program draws every frame anew, so a change of the screen says nothing: the wait looks at
// the picture every 100 ms.
bool QuarnOnScreen::waitFor(const std::function<bool(const ScreenPixels&)>& shows, const std::string& picture) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    bool shown = false;
    for (;;) {
        last = grab();
        shown = shows(last);
        if (shown || Clock::now() > deadline || !running()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (shown) {
        // A few frames more, so the picture shows the frame after the change has settled.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        last = grab();
    }
    last.savePng(artifact(picture));
    return shown;
}

bool QuarnOnScreen::waitFor(Rgb colour, const std::string& picture) {
    return waitFor([colour](const ScreenPixels& screen) { return share(screen, colour) > 0.3; }, picture);
}

void QuarnOnScreen::keep(const std::string& picture) {
    last = grab();
    last.savePng(artifact(picture));
}

void QuarnOnScreen::tap(uint8_t key) {
    std::string why;
    ASSERT_TRUE(platform::pressVirtualKey(key, true, why)) << why;
    ASSERT_TRUE(platform::pressVirtualKey(key, false, why)) << why;
}

void QuarnOnScreen::tapAndLook(uint8_t key) {
    tap(key);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
}

void QuarnOnScreen::tapAndLook(std::initializer_list<uint8_t> keys) {
    for (const uint8_t key : keys) tapAndLook(key);
}

}  // namespace qn::test
