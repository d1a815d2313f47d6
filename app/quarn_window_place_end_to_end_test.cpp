// Where the real program's window opens, start after start, on an X server of the test's own at
// 1920 x 1080: with a window manager (openbox) that frames it and whose title bar buttons the test
// presses (maximise, restore, minimise), and without one. A window keeps the size it was saved
// with however it was closed, and a placement saved on a larger screen comes back on this one.
// Sizes are outer ones, frame included, as "Window.Placement" keeps them.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/test_support/quarn_on_screen.h"
#include "foundation/paths.h"

namespace qn {
namespace {

using Clock = std::chrono::steady_clock;

class QuarnWindowPlace : public test::QuarnOnScreen {
protected:
    QuarnWindowPlace() : QuarnOnScreen("quarn-window-place", 1920, 1080) {}

    void writePlacement(const std::vector<int>& placement) {
        test::writeTestFile(data.file("settings.json"), R"({"FirstRun.ChecksShown": true, "Storefronts.Enabled": [],)"
                                                  R"( "Window.Placement": )" +
                                                      nlohmann::json(placement).dump() + "}");
    }
    std::vector<int> savedPlacement() const {
        std::string text;
        readFile(data.file("settings.json"), text);
        const nlohmann::json settings = nlohmann::json::parse(text, nullptr, false);
        if (!settings.is_object() || !settings.contains("Window.Placement")) return {};
        return settings["Window.Placement"].get<std::vector<int>>();
    }
    // left, top, right, bottom of the window and its frame.
    static std::vector<int> outer(const WindowPlace& p) {
        return {p.x - p.frameLeft, p.y - p.frameTop, p.x + p.width + p.frameRight, p.y + p.height + p.frameBottom};
    }
    bool fillsScreen(const WindowPlace& p) const {
        return outer(p) == std::vector<int>({0, 0, screenWidth, screenHeight});
    }
};

class QuarnWindowPlaceWithWindowManager : public QuarnWindowPlace {
protected:
    void SetUp() override {
        QuarnWindowPlace::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(startWindowManager());
    }
};

// Closed maximised, normal or minimised, three starts each: the saved placement stays as it was,
// and the window comes back at that size (a maximised one when restored), never grown by its frame.
TEST_F(QuarnWindowPlaceWithWindowManager, AWindowKeepsItsSavedSizeOverStartsHoweverItWasClosed) {
    if (IsSkipped()) return;
    enum class Close { Normal, Maximised, Minimised };
    const std::vector<int> rect = {100, 80, 1600, 780};
    for (const Close close : {Close::Maximised, Close::Normal, Close::Minimised}) {
        const bool maximised = close == Close::Maximised;
        const std::string what = maximised ? "maximised" : close == Close::Normal ? "normal" : "minimised";
        SCOPED_TRACE(what);
        std::vector<int> placement = rect;
        placement.push_back(maximised ? 1 : 0);
        writePlacement(placement);
        for (int start = 1; start <= 3; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            ASSERT_NO_FATAL_FAILURE(startQuarn());
            ASSERT_GT(waitForQuarnWindow().width, 0) << "no window\n" << output();
            WindowPlace restored;
            if (maximised) {
                ASSERT_TRUE(fillsScreen(waitForPlace([&](const WindowPlace& p) { return fillsScreen(p); })))
                    << "the window did not open maximised";
                ASSERT_NO_FATAL_FAILURE(setMaximised(false));
                restored = waitForPlace([&](const WindowPlace& p) { return !fillsScreen(p); });
                keep("window_place_" + what + "_restored_" + std::to_string(start) + ".png");
                ASSERT_NO_FATAL_FAILURE(setMaximised(true));
                waitForPlace([&](const WindowPlace& p) { return fillsScreen(p); });
            } else {
                restored = quarnWindow();
                keep("window_place_" + what + "_" + std::to_string(start) + ".png");
            }
            EXPECT_EQ(outer(restored), rect) << "the window is " << restored.width << "x" << restored.height
                                             << " inside a frame of " << restored.frameTop;
            if (close == Close::Minimised) {
                ASSERT_NO_FATAL_FAILURE(minimise());
                const auto deadline = Clock::now() + std::chrono::seconds(30);
                while (quarnWindow().width > 0 && Clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                ASSERT_EQ(quarnWindow().width, 0) << "the window was not minimised";
            }
            ASSERT_NO_FATAL_FAILURE(endQuarn());
            EXPECT_EQ(savedPlacement(), placement);
        }
    }
}

// Saved on a 3840 x 2160 screen, the window is brought back on this 1920 x 1080 one, frame and all:
// as large as the screen allows, where it was as far as it fits; a maximised one is restored so.
TEST_F(QuarnWindowPlaceWithWindowManager, APlacementLargerThanTheScreenComesBackOnIt) {
    if (IsSkipped()) return;
    const std::vector<std::vector<int>> placements = {
        {0, 0, 2640, 1680, 0}, {600, 500, 2400, 1400, 0}, {-300, 200, 1000, 900, 0}, {100, 100, 2640, 1000, 1}};
    for (const std::vector<int>& placement : placements) {
        SCOPED_TRACE(nlohmann::json(placement).dump());
        writePlacement(placement);
        ASSERT_NO_FATAL_FAILURE(startQuarn());
        ASSERT_GT(waitForQuarnWindow().width, 0) << "no window\n" << output();
        WindowPlace place = waitForPlace([](const WindowPlace&) { return true; });
        if (placement[4] == 1) {
            ASSERT_TRUE(fillsScreen(waitForPlace([&](const WindowPlace& p) { return fillsScreen(p); })));
            ASSERT_NO_FATAL_FAILURE(setMaximised(false));
            place = waitForPlace([&](const WindowPlace& p) { return !fillsScreen(p); });
        }
        keep("window_place_large_" + std::to_string(placement[2] - placement[0]) + "_" +
             std::to_string(placement[4]) + ".png");
        const std::vector<int> o = outer(place);
        EXPECT_GE(o[0], 0) << nlohmann::json(o).dump();
        EXPECT_GE(o[1], 0) << nlohmann::json(o).dump();
        EXPECT_LE(o[2], screenWidth) << nlohmann::json(o).dump();
        EXPECT_LE(o[3], screenHeight) << nlohmann::json(o).dump();
        // As large as the screen lets it be, in each direction the saved one was too large for.
        EXPECT_EQ(o[2] - o[0], std::min(placement[2] - placement[0], screenWidth)) << nlohmann::json(o).dump();
        EXPECT_EQ(o[3] - o[1], std::min(placement[3] - placement[1], screenHeight)) << nlohmann::json(o).dump();
        ASSERT_NO_FATAL_FAILURE(endQuarn());
    }
}

// With no window manager there is no frame and nobody to maximise: two starts of a placement saved
// maximised and of one saved normal leave the setting as it was, and the normal window at its size.
TEST_F(QuarnWindowPlace, WithoutAWindowManagerTheSavedPlacementStaysAsItWas) {
    for (const int maximised : {1, 0}) {
        SCOPED_TRACE(maximised);
        const std::vector<int> placement = {100, 80, 1600, 780, maximised};
        writePlacement(placement);
        for (int start = 1; start <= 2; ++start) {
            ASSERT_NO_FATAL_FAILURE(startQuarn());
            const WindowPlace place = waitForQuarnWindow();
            ASSERT_GT(place.width, 0) << "no window\n" << output();
            if (maximised == 0) {
                EXPECT_EQ(outer(place), std::vector<int>(placement.begin(), placement.begin() + 4));
            }
            ASSERT_NO_FATAL_FAILURE(endQuarn());
            EXPECT_EQ(savedPlacement(), placement) << "start " << start;
        }
    }
}

}  // namespace
}  // namespace qn
