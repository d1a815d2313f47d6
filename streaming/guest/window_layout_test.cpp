#include "streaming/guest/window_layout.h"

#include <gtest/gtest.h>

#include <ostream>

namespace qn::guest {

void PrintTo(const Rect& r, std::ostream* out) {
    *out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

TEST(GuestWindowLayout, EverythingStandsWhereTheScaleAndWidthPutIt) {
    struct Case {
        double scale;
        int width, lineHeight;
        Rect bar, field, addressBox, seatBox, join, host, pair, settings, dot, statusLine;
        int header;
    };
    const Case cases[] = {
        {1.0, 1280, 19, {20, 76, 1260, 140}, {34, 90, 294, 126}, {46, 97, 282, 118}, {304, 93, 504, 123},
         {520, 90, 616, 126}, {626, 90, 766, 126}, {776, 90, 864, 126}, {874, 90, 974, 126}, {26, 152, 34, 160},
         {42, 144, 1260, 168}, 172},
        // Every term is rounded on its own: 1.5 x 2 = 3, 1.5 x 26 = 39.
        {1.5, 1920, 28, {30, 114, 1890, 210}, {51, 135, 441, 189}, {69, 146, 423, 177}, {456, 139, 756, 184},
         {780, 135, 924, 189}, {939, 135, 1149, 189}, {1164, 135, 1296, 189}, {1311, 135, 1461, 189},
         {39, 228, 51, 240}, {63, 216, 1890, 252}, 258},
        // A window narrower than the bar keeps the bar's least width.
        {1.0, 100, 19, {20, 76, 220, 140}, {34, 90, 294, 126}, {46, 97, 282, 118}, {304, 93, 504, 123},
         {520, 90, 616, 126}, {626, 90, 766, 126}, {776, 90, 864, 126}, {874, 90, 974, 126}, {26, 152, 34, 160},
         {42, 144, 80, 168}, 172},
    };
    for (const Case& c : cases) {
        const GuestLayout l = layoutGuestWindow(c.scale, c.width, c.lineHeight);
        EXPECT_EQ(l.header, c.header) << c.scale;
        EXPECT_EQ(l.bar, c.bar) << c.scale;
        EXPECT_EQ(l.field, c.field) << c.scale;
        EXPECT_EQ(l.addressBox, c.addressBox) << c.scale;
        EXPECT_EQ(l.seatBox, c.seatBox) << c.scale;
        EXPECT_EQ(l.joinButton, c.join) << c.scale;
        EXPECT_EQ(l.hostButton, c.host) << c.scale;
        EXPECT_EQ(l.pairButton, c.pair) << c.scale;
        EXPECT_EQ(l.settingsButton, c.settings) << c.scale;
        EXPECT_EQ(l.statusDot, c.dot) << c.scale;
        EXPECT_EQ(l.statusLine, c.statusLine) << c.scale;
    }
    // At its least width the whole bar fits in the window.
    for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
        const int width = scaled(kMinimumWidth, scale);
        EXPECT_LE(layoutGuestWindow(scale, width, 19).settingsButton.right, width - scaled(20, scale)) << scale;
    }
}

// At scale 2 a 1920 x 1080 screen cannot hold the window's least size (2060 px wide): it is drawn
// at the scale that fits, and where the screen holds it, at the display's.
TEST(GuestWindowLayout, TheWindowIsDrawnAtAScaleItsScreenHolds) {
    struct Case {
        double display;
        int usableWidth, usableHeight;
        double drawn;
    };
    const Case cases[] = {
        {2.0, 1920, 1080, 1920 * 0.9 / kMinimumWidth},
        {2.0, 1920, 1050, 1920 * 0.9 / kMinimumWidth},  // a panel's height off it: the width still decides
        {2.0, 3840, 2160, 2.0},
        {1.0, 1920, 1080, 1.0},
        {1.5, 1366, 700, 700 * 0.9 / kMinimumHeight},
        {2.0, 0, 0, 2.0},  // no work area known
    };
    for (const Case& c : cases) {
        const double drawn = windowScaleFor(c.display, c.usableWidth, c.usableHeight);
        EXPECT_DOUBLE_EQ(drawn, c.drawn) << c.display << " on " << c.usableWidth << "x" << c.usableHeight;
        if (c.usableWidth > 0) {
            EXPECT_LE(scaled(kMinimumWidth, drawn), c.usableWidth);
            EXPECT_LE(scaled(kMinimumHeight, drawn), c.usableHeight);
            // Every control of the bar, Settings the last, inside the least window.
            const GuestLayout layout = layoutGuestWindow(drawn, scaled(kMinimumWidth, drawn), scaled(17, drawn));
            EXPECT_LE(layout.settingsButton.right, scaled(kMinimumWidth, drawn));
        }
    }
}

TEST(GuestWindowLayout, PicturesAreLetterboxedBelowTheHeader) {
    struct Case {
        int windowWidth, windowHeight, pictureWidth, pictureHeight;
        Rect drawn;
    };
    const Case cases[] = {
        {1280, 800, 1920, 1080, {82, 172, 1198, 800}},  // too tall for the width: bars left and right
        {1280, 800, 1920, 800, {0, 219, 1280, 752}},    // wider: bars above and below
        {1280, 800, 1280, 628, {0, 172, 1280, 800}},    // exactly the area
        {1030, 540, 640, 360, {188, 172, 842, 540}},
        {1280, 800, 1, 1000, {640, 172, 640, 800}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitPicture(c.windowWidth, c.windowHeight, 172, c.pictureWidth, c.pictureHeight), c.drawn)
            << c.pictureWidth << "x" << c.pictureHeight;
    }
    EXPECT_EQ(fitPicture(1280, 100, 172, 640, 360).height(), 0);  // no room below the header
}

}  // namespace
}  // namespace qn::guest
