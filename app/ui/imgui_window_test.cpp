#include "app/ui/imgui_window.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

TEST(DisplayScale, DpiGivesQuarterStepsNeverBelowOne) {
    struct Case {
        float dpi;
        float scale;
    };
    const Case cases[] = {{0.0f, 1.0f}, {-1.0f, 1.0f}, {96.0f, 1.0f}, {72.0f, 1.0f},   {120.0f, 1.25f},
                          {144.0f, 1.5f}, {150.0f, 1.5f}, {192.0f, 2.0f}, {1000.0f, 4.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(scaleFromDpi(c.dpi), c.scale) << c.dpi;
}

}  // namespace
}  // namespace qn
