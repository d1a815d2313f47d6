/*
 * Checks with tables of cases how a DPI becomes the interface's scale and which of several DPI
 * sources wins, on plain values without opening a window.
 */
#include "app/ui/imgui_window.h"

#include <gtest/gtest.h>

#include "platform/screen_dpi.h"

namespace qn {
namespace {

TEST(DisplayScale, DpiGivesQuarterStepsNeverBelowOne) {
    struct Case {
        float dpi;
        float scale;
    };
    // 150 / 96 is 1.5625 and must give the step 1.5, not 1.75; 1000 / 96 is above 10 yet gives 4,
    // so the scale is bounded above too.
    const Case cases[] = {{0.0f, 1.0f}, {-1.0f, 1.0f}, {96.0f, 1.0f}, {72.0f, 1.0f},   {120.0f, 1.25f},
                          {144.0f, 1.5f}, {150.0f, 1.5f}, {192.0f, 2.0f}, {1000.0f, 4.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(scaleFromDpi(c.dpi), c.scale) << c.dpi;
}

TEST(DisplayScale, TheDesktopsSettingThenTheMonitorThenTheScreensSize) {
    struct Case {
        const char* what;
        platform::ScreenDpi server;
        std::optional<float> monitor;
        float dpi;
    };
    // In each server pair the desktop's setting stands first, the screen size's DPI second.
    const Case cases[] = {
        {"a 4K screen SDL knows no size of: the server's screen size", {std::nullopt, 192.0f}, std::nullopt, 192.0f},
        {"the desktop's Xft.dpi before all", {144.0f, 192.0f}, 96.0f, 144.0f},
        {"the monitor's own size before the screen's", {std::nullopt, 96.0f}, 163.0f, 163.0f},
        {"SDL's answer of 0 counts as none", {std::nullopt, 120.0f}, 0.0f, 120.0f},
        {"nothing known", {}, std::nullopt, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_EQ(displayDpi(c.server, c.monitor), c.dpi);
    }
}

}  // namespace
}  // namespace qn
