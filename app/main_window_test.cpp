#include "app/main_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>
#include <vector>

namespace qn {
namespace {

TEST(WindowPlacementSetting, OnlyAnArrayOfExactlyFiveNumbersIsAPlacement) {
    using nlohmann::json;
    struct Case {
        json value;
        std::optional<WindowPlacement> placement;
    };
    const Case cases[] = {
        {json::array({100, 80, 1420, 920, 1}), WindowPlacement{100, 80, 1420, 920, true}},
        {json::array({100, 80, 1420, 920, 0}), WindowPlacement{100, 80, 1420, 920, false}},
        {json::array({100, 80, 1420, 920, 2}), WindowPlacement{100, 80, 1420, 920, true}},
        {json::array({100.9, -80.5, 1420, 920, 0}), WindowPlacement{100, -80, 1420, 920, false}},
        {json::array({100, 80, 1420, 920}), std::nullopt},
        {json::array({100, 80, 1420, 920, 1, 0}), std::nullopt},
        {json::array({100, "80", 1420, 920, 1}), std::nullopt},
        {json::array({100, nullptr, 1420, 920, 1}), std::nullopt},
        {json::object({{"left", 100}}), std::nullopt},
        {json(), std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<WindowPlacement> p = placementFromJson(c.value);
        ASSERT_EQ(p.has_value(), c.placement.has_value()) << c.value.dump();
        if (!p) continue;
        EXPECT_EQ(p->left, c.placement->left) << c.value.dump();
        EXPECT_EQ(p->top, c.placement->top) << c.value.dump();
        EXPECT_EQ(p->right, c.placement->right) << c.value.dump();
        EXPECT_EQ(p->bottom, c.placement->bottom) << c.value.dump();
        EXPECT_EQ(p->maximized, c.placement->maximized) << c.value.dump();
    }
    EXPECT_EQ(placementToJson(WindowPlacement{100, 80, 1420, 920, true}).dump(), "[100,80,1420,920,1]");
}

TEST(WindowPlacementSetting, ARectangleOffEveryDisplayIsNotUsed) {
    const std::vector<ScreenRect> displays = {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
    struct Case {
        WindowPlacement placement;
        bool fits;
    };
    const Case cases[] = {
        {{100, 80, 1420, 920, false}, true},
        {{3000, 100, 4000, 900, false}, true},    // on the second display
        {{5000, 100, 6320, 940, false}, false},   // where a third display used to be
        {{-1300, 100, 20, 900, false}, false},    // only a sliver shows
        {{100, 80, 100, 920, false}, false},      // no width
        {{500, 500, 400, 400, false}, false},     // upside down
    };
    for (const Case& c : cases) {
        EXPECT_EQ(placementFitsDisplays(c.placement, displays), c.fits) << c.placement.left << "," << c.placement.top;
    }
}

// "Window.Placement" keeps the outer rectangle, as the window manager places it: the inside given
// back from it is where the window was, and a first window fits the work area frame and all.
TEST(WindowPlacementSetting, TheOuterRectangleGivesTheInsideBackAndAFirstWindowFits) {
    const FrameBorders openbox{1, 22, 1, 5};
    const ScreenRect inside{1, 22, 1278, 693};
    const ScreenRect outer = frameAround(inside, openbox);
    EXPECT_EQ(std::vector<int>({outer.x, outer.y, outer.w, outer.h}), std::vector<int>({0, 0, 1280, 720}));
    const ScreenRect back = clientInside(outer, openbox);
    EXPECT_EQ(std::vector<int>({back.x, back.y, back.w, back.h}), std::vector<int>({1, 22, 1278, 693}));

    struct Case {
        ScreenRect workArea;
        ScreenRect first;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1080}, {300, 120, 1320, 840}},  // the base size, centred
        {{0, 0, 1280, 720}, {0, 0, 1280, 720}},       // no larger than the work area
        {{0, 30, 1280, 690}, {0, 30, 1280, 690}},     // below a panel
        {{0, 0, 0, 0}, {0, 0, 1320, 840}},            // none known
    };
    for (const Case& c : cases) {
        const ScreenRect first = firstFrame(1320, 840, c.workArea);
        EXPECT_EQ(std::vector<int>({first.x, first.y, first.w, first.h}),
                  std::vector<int>({c.first.x, c.first.y, c.first.w, c.first.h}))
            << c.workArea.w << "x" << c.workArea.h;
    }
}

// A placement saved on another screen comes back on the display it lands on, frame and all, as
// large as that display's work area allows and otherwise where it was.
TEST(WindowPlacementSetting, ASavedRectangleIsFittedIntoTheWorkAreaOfItsDisplay) {
    const std::vector<ScreenRect> displays = {{0, 0, 1920, 1080}, {1920, 0, 2560, 1440}};
    struct Case {
        const char* what;
        ScreenRect saved;
        int display;
        ScreenRect fitted;  // into that display's work area below
    };
    const ScreenRect work[] = {{0, 0, 1920, 1050}, {1920, 0, 2560, 1440}};  // a panel at the first's foot
    const Case cases[] = {
        {"fits as it is", {100, 80, 1320, 840}, 0, {100, 80, 1320, 840}},
        {"saved on a 4K screen", {0, 0, 2640, 1680}, 0, {0, 0, 1920, 1050}},
        {"reaches under the panel", {300, 600, 1000, 700}, 0, {300, 350, 1000, 700}},
        {"reaches left off the screen", {-400, 100, 1000, 700}, 0, {0, 100, 1000, 700}},
        {"mostly on the second display", {1700, 100, 1000, 700}, 1, {1920, 100, 1000, 700}},
        {"taller than the second display", {2000, -50, 1200, 1600}, 1, {2000, 0, 1200, 1440}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(displayUnder(c.saved, displays), c.display) << c.what;
        const ScreenRect f = fitIntoWorkArea(c.saved, work[c.display]);
        EXPECT_EQ(std::vector<int>({f.x, f.y, f.w, f.h}), std::vector<int>({c.fitted.x, c.fitted.y, c.fitted.w, c.fitted.h}))
            << c.what;
    }
    EXPECT_EQ(displayUnder({5000, 0, 100, 100}, displays), -1);
}

// Found: a saved placement wholly off every screen (a monitor that is gone) came back centred and
// no longer maximised. It comes back centred, maximised as it was.
TEST(WindowPlacementSetting, APlacementOffEveryDisplayOpensCentredAndKeepsItsMaximisedFlag) {
    const std::vector<ScreenRect> displays = {{0, 0, 1920, 1080}};
    const std::vector<ScreenRect> workAreas = {{0, 0, 1920, 1040}};
    const ScreenRect first = firstFrame(1320, 840, workAreas[0]);
    struct Case {
        const char* what;
        std::optional<WindowPlacement> saved;
        ScreenRect frame;
        bool maximized;
    };
    const Case cases[] = {
        {"off every display, maximised", WindowPlacement{4000, 100, 5320, 940, true}, first, true},
        {"off every display, not maximised", WindowPlacement{4000, 100, 5320, 940, false}, first, false},
        {"on the display, maximised", WindowPlacement{100, 80, 1420, 920, true}, {100, 80, 1320, 840}, true},
        {"reaching under the panel: moved in", WindowPlacement{100, 300, 1420, 1140, false}, {100, 200, 1320, 840},
         false},
        {"none saved", std::nullopt, first, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OpeningPlace place = openingPlace(c.saved, displays, workAreas, first);
        EXPECT_EQ(place.frame.x, c.frame.x);
        EXPECT_EQ(place.frame.y, c.frame.y);
        EXPECT_EQ(place.frame.w, c.frame.w);
        EXPECT_EQ(place.frame.h, c.frame.h);
        EXPECT_EQ(place.maximized, c.maximized);
    }
}

TEST(MainWindowClose, TheExitRequestIsTakenOnce) {
    EXPECT_FALSE(takeMainWindowCloseRequest());
    requestMainWindowClose();
    EXPECT_TRUE(takeMainWindowCloseRequest());
    EXPECT_FALSE(takeMainWindowCloseRequest());
}

}  // namespace
}  // namespace qn
