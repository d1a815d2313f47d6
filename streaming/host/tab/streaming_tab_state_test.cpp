#include "streaming/host/tab/streaming_tab_state.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

TEST(ActivityLog, NewestFirstAndAtMostTwoHundredLines) {
    std::deque<std::string> log;
    for (int i = 1; i <= 201; ++i) addActivityLine(log, "line " + std::to_string(i), 1700000000.0 + i);
    ASSERT_EQ(log.size(), kActivityLines);
    EXPECT_EQ(log.front(), "22:16:41  line 201");
    EXPECT_EQ(log.back(), "22:13:22  line 2") << "the 201st line dropped the oldest";
}

// A column of `available` pixels, a label of 30 and lines of 20 with 16 of padding: the Activity box
// keeps 4 lines (96 pixels) whatever the controls take; it has the rest when they are short.
TEST(HostColumn, TheActivityBoxKeepsItsLinesAndTheControlsScrollPastThem) {
    struct Case {
        const char* what;
        float available;
        float controls;
        HostColumnHeights heights;
    };
    const Case cases[] = {
        {"short controls: the box has the rest", 600.0f, 300.0f, {300.0f, 270.0f}},
        {"tall controls (a player in): they scroll over the box's four lines", 600.0f, 900.0f, {474.0f, 96.0f}},
        {"not drawn yet: as tall as the box leaves", 600.0f, -1.0f, {474.0f, 96.0f}},
        {"a column smaller than the box: the box has it all", 100.0f, 900.0f, {0.0f, 70.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HostColumnHeights heights = hostColumnHeights(c.available, c.controls, 30.0f, 20.0f, 16.0f);
        EXPECT_FLOAT_EQ(heights.controls, c.heights.controls);
        EXPECT_FLOAT_EQ(heights.activity, c.heights.activity);
    }
}

}  // namespace
}  // namespace qn
