/*
 * Pins the wording, time limit and state table of the window's text functions, and also the button
 * looks and colour blending declared in window_paint.h. The tests pass literal values straight to
 * the functions, so they set up no window or ImGui frame.
 */
#include "streaming/guest/window_texts.h"

#include <gtest/gtest.h>

#include "streaming/guest/window_paint.h"

namespace qn::guest {
namespace {

TEST(GuestWindowTexts, TheBadgeNamesTheTargetWhenThereIsOneAndGoesAfterFourSeconds) {
    EXPECT_EQ(bitrateBadgeText(7900000, 8000000), "Host 7.9 / 8.0 Mbit/s");
    // 5.26 rounds to one decimal, and a target of 0 drops the second number.
    EXPECT_EQ(bitrateBadgeText(5260000, 0), "Host 5.3 Mbit/s");
    EXPECT_EQ(bitrateBadgeText(0, -1), "Host 0.0 Mbit/s");
    // Only 100 ms have passed, but a report time of 0 means there was no report, so age alone must
    // not show the badge.
    EXPECT_FALSE(bitrateBadgeShown(0, 100));
    EXPECT_TRUE(bitrateBadgeShown(1000, 5000));
    // An age of exactly 4000 ms still shows; 4001 ms is the first that does not.
    EXPECT_FALSE(bitrateBadgeShown(1000, 5001));
}

// Host this PC says where to join, and, without uinput, that controllers cannot reach games; the
// status line below it keeps the host's last word (such as sound capture that is unavailable).
TEST(GuestWindowTexts, TheHostingHintNamesTheAddressAndMissingControllers) {
    const std::string withPads = hostingHintText("192.168.1.20 (Tailscale 100.101.102.103)", true);
    // The address text must arrive whole, with its own parentheses, between "Join at " and the
    // full stop.
    EXPECT_NE(withPads.find("Join at 192.168.1.20 (Tailscale 100.101.102.103)."), std::string::npos) << withPads;
    EXPECT_EQ(withPads.find("uinput"), std::string::npos) << withPads;
    const std::string without = hostingHintText("192.168.1.20", false);
    EXPECT_NE(without.find("controllers cannot reach games"), std::string::npos) << without;
    EXPECT_NE(without.find("/dev/uinput"), std::string::npos) << without;
}

TEST(GuestWindowTexts, TheBarFollowsTheState) {
    struct Case {
        // Printed when a check fails, to tell which row it was.
        const char* state;
        bool hosting, inSession, playing, pairPending;
        bool address, seat, join;
        // The captions are std::string so that EXPECT_EQ compares the text; two const char* would
        // be compared as pointers.
        std::string joinCaption;
        bool host;
        std::string hostCaption;
        bool pair;
        StatusDot dot;
    };
    // Columns follow the struct: four inputs, then the expected controls. The last two rows differ
    // only in pairPending, which must switch on Pair and nothing else.
    const Case cases[] = {
        {"idle", false, false, false, false, true, true, true, "Join", true, "Host this PC", false, StatusDot::Idle},
        {"joining", false, true, false, false, false, false, true, "Leave", false, "Host this PC", false,
         StatusDot::Connecting},
        {"playing", false, true, true, false, false, false, true, "Leave", false, "Host this PC", false,
         StatusDot::Playing},
        {"hosting", true, false, false, false, false, false, false, "Join", true, "Stop hosting", false,
         StatusDot::Hosting},
        {"hosting, asked", true, false, false, true, false, false, false, "Join", true, "Stop hosting", true,
         StatusDot::Hosting},
    };
    for (const Case& c : cases) {
        const BarControls b = barControls(c.hosting, c.inSession, c.playing, c.pairPending);
        EXPECT_EQ(b.addressEnabled, c.address) << c.state;
        EXPECT_EQ(b.seatEnabled, c.seat) << c.state;
        EXPECT_EQ(b.joinEnabled, c.join) << c.state;
        EXPECT_EQ(b.joinCaption, c.joinCaption) << c.state;
        EXPECT_EQ(b.hostEnabled, c.host) << c.state;
        EXPECT_EQ(b.hostCaption, c.hostCaption) << c.state;
        EXPECT_EQ(b.pairEnabled, c.pair) << c.state;
        EXPECT_EQ(b.dot, c.dot) << c.state;
    }
}

TEST(GuestWindowTexts, ButtonsTakeTheirLookFromTheirJobAndState) {
    EXPECT_EQ(buttonLook(GuestButton::Join, "Join", true, false).colour, colour::kBlue);
    // Same button and flags as the line above: the caption alone turns it from blue to red.
    EXPECT_EQ(buttonLook(GuestButton::Join, "Leave", true, false).colour, colour::kRed);
    EXPECT_FALSE(buttonLook(GuestButton::Host, "Stop hosting", true, true).filled);
    EXPECT_EQ(buttonLook(GuestButton::Host, "Stop hosting", true, true).colour, colour::kRed);
    EXPECT_EQ(buttonLook(GuestButton::Host, "Host this PC", true, false).colour, colour::kText);
    EXPECT_TRUE(buttonLook(GuestButton::Pair, "Pair", true, true).filled);
    // Losing its enabled state turns Pair from filled to outlined.
    EXPECT_FALSE(buttonLook(GuestButton::Pair, "Pair", false, true).filled);
    EXPECT_FALSE(buttonLook(GuestButton::ResetAudio, "Reset audio", true, false).filled);
    EXPECT_TRUE(buttonLook(GuestButton::Close, "Close", true, false).filled);
    // Blends: the ends are the colours themselves; a pressed blue is 18 % darker.
    EXPECT_EQ(blendColor(0x232833, 0x6EB5FF, 0.0f), 0x232833u);
    EXPECT_EQ(blendColor(0x232833, 0x6EB5FF, 1.0f), 0x6EB5FFu);
    // Each channel keeps 82 %: 110 becomes 90.2, 181 becomes 148.4 and 255 becomes 209.1, rounded
    // to 5A, 94 and D1.
    EXPECT_EQ(blendColor(0x6EB5FF, 0x000000, 0.18f), 0x5A94D1u);
}

}  // namespace
}  // namespace qn::guest
