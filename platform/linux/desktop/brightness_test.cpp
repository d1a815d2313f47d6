/*
 * Tests a single brightness step, first as arithmetic on a range and then through device files,
 * where the new level must end up in the file it was read from. Temporary folders stand in for the
 * real devices.
 */
#include "platform/brightness.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace qn::platform {
namespace {

TEST(Brightness, OneStepIsASixteenthOfAWideRangeElseOne) {
    struct Case {
        BrightnessRange range;
        int step;
        int expected;
    };
    // The sixteenth is rounded down: 100 / 16 gives 6, so 50 becomes 56 or 44, and 254 / 16 gives
    // 15, so 255 becomes 240. Results stop at the ends of the range: 98 goes to 100 and 3 to 0.
    const Case cases[] = {
        {{0, 50, 100}, +1, 56}, {{0, 50, 100}, -1, 44}, {{0, 98, 100}, +1, 100}, {{0, 3, 100}, -1, 0},
        {{0, 10, 20}, +1, 11},  {{0, 0, 20}, -1, 0},    {{5, 5, 5}, +1, 5},      {{1, 255, 255}, -1, 240},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(brightnessAfterStep(c.range, c.step), c.expected)
            << c.range.minimum << " " << c.range.current << " " << c.range.maximum << " step " << c.step;
    }
}

TEST(Brightness, BacklightDevicesAreSteppedThroughTheirFiles) {
    qn::test::TempDir sys("quarn-backlight");
    qn::test::writeTestFile(sys.file("panel/brightness"), "120\n");
    qn::test::writeTestFile(sys.file("panel/max_brightness"), "255\n");
    std::string error;
    ASSERT_TRUE(stepBacklights(sys.path(), +1, error)) << error;
    std::ifstream in(sys.file("panel/brightness"));
    int value = 0;
    in >> value;
    EXPECT_EQ(value, 135);

    qn::test::TempDir empty("quarn-backlight-none");
    EXPECT_FALSE(stepBacklights(empty.path(), +1, error));
    EXPECT_EQ(error, "this computer has no backlight devices");
}

}  // namespace
}  // namespace qn::platform
