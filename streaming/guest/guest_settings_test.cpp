/*
 * Checks the settings in three ways: a table of INI texts against the parsed values, slider
 * positions against the snapped ones, and a save followed by a load on the path the guest itself
 * uses. Parsing and snapping need no file, so only the last test touches the disk, and it starts
 * by removing what is there.
 */
#include "streaming/guest/guest_settings.h"

#include <gtest/gtest.h>

#include "foundation/paths.h"
#include "testing/temp_dir.h"

namespace qn::guest {
namespace {

TEST(GuestSettings, LoadingReadsIntegersAndClamps) {
    struct Case {
        std::string ini;
        int bufferMs, syncToleranceMs;
        bool hideAddresses;
    };
    // Numbers out of range land on the nearest limit: 5 becomes 20 and 101 becomes 100. "loud"
    // reads as 0 and so becomes 20, while " 25ms" stops at the first letter and stays 25.
    const Case cases[] = {
        {"", 40, 10, false},
        {"[audio]\nbufferMs=5\nsyncToleranceMs=-3\n[privacy]\nhideAddresses=2\n", 20, 0, true},
        {"[audio]\r\nbufferMs=500\r\nsyncToleranceMs=101\r\n", 150, 100, false},
        {"[audio]\nbufferMs=loud\nsyncToleranceMs= 25ms\n[privacy]\nhideAddresses=yes\n", 20, 25, false},
        {"[AUDIO]\nBUFFERMS = 70\n; a comment\ngarbage line\n[privacy]\nhideAddresses=-1\n", 70, 10, true},
        {"bufferMs=90\n[privacy]\nbufferMs=90\n", 40, 10, false},  // keys outside their section
        {"[audio]\nbufferMs=60\nbufferMs=80\n", 60, 10, false},     // the first one counts
        {"[audio]\nbufferMs=99999999999999999999\n", 150, 10, false},
        {"[audio\nbufferMs=60\n\xff\xfe\x00junk", 40, 10, false},
    };
    for (const Case& c : cases) {
        const GuestSettings s = parseSettings(c.ini);
        EXPECT_EQ(s.bufferMs, c.bufferMs) << c.ini;
        EXPECT_EQ(s.syncToleranceMs, c.syncToleranceMs) << c.ini;
        EXPECT_EQ(s.hideAddresses, c.hideAddresses) << c.ini;
    }
}

TEST(GuestSettings, SlidersSnap) {
    // 24 and 25 sit on either side of a rounding edge, as do 34 and 35; 0 lies below the range and
    // comes up to 20.
    const std::pair<int, int> buffer[] = {{20, 20}, {24, 20}, {25, 30}, {34, 30}, {35, 40}, {150, 150}, {0, 20}};
    for (const auto& [position, stored] : buffer) EXPECT_EQ(snapBufferMs(position), stored) << position;
    const std::pair<int, int> tolerance[] = {{0, 0}, {2, 0}, {3, 5}, {7, 5}, {8, 10}, {98, 100}, {100, 100}};
    for (const auto& [position, stored] : tolerance) EXPECT_EQ(snapSyncToleranceMs(position), stored) << position;
}

TEST(GuestSettings, SavedSettingsLoadBackAndMissingFileGivesDefaults) {
    std::remove(settingsPath().c_str());
    EXPECT_EQ(loadSettings().bufferMs, 40);
    EXPECT_EQ(fileName(settingsPath()), "linux-guest-settings.ini");
    EXPECT_EQ(parentPath(settingsPath()), dataFolder());

    GuestSettings s;
    s.bufferMs = 90;
    s.syncToleranceMs = 35;
    s.hideAddresses = true;
    ASSERT_TRUE(saveSettings(s));
    const GuestSettings loaded = loadSettings();
    EXPECT_EQ(loaded.bufferMs, 90);
    EXPECT_EQ(loaded.syncToleranceMs, 35);
    EXPECT_TRUE(loaded.hideAddresses);
    std::string text;
    ASSERT_TRUE(readFile(settingsPath(), text));
    // The exact text pins the key order and the blank line between the sections, which loading
    // alone would not notice.
    EXPECT_EQ(text, "[audio]\nbufferMs=90\nsyncToleranceMs=35\n\n[privacy]\nhideAddresses=1\n");
}

}  // namespace
}  // namespace qn::guest
