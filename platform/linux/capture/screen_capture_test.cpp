// Capture of the screen of an X server of the test's own, with windows of known colours on it.
#include "platform/screen_capture.h"

#include <gtest/gtest.h>

#include <optional>

#include "testing/media/private_x_server.h"
#include "testing/media/x_painter.h"
#include "testing/scoped_environment.h"

namespace qn::platform {
namespace {

// Fields follow the byte order of the image, blue first, so a window filled with red 200, green
// 40, blue 10 is expected as Pixel{10, 40, 200}.
struct Pixel {
    int blue, green, red;
    bool operator==(const Pixel&) const = default;
};

Pixel pixelAt(const ScreenImage& image, int x, int y) {
    // The stride counts bytes and a pixel takes 4, so (100, 50) in a 640-wide image starts at 50 *
    // 2560 + 100 * 4 = 128400. The fourth byte of the pixel is not compared.
    const uint8_t* p = image.pixels + static_cast<size_t>(y) * image.stride + static_cast<size_t>(x) * 4;
    return {p[0], p[1], p[2]};
}

class ScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.running()) << server.why();
    }
    // Both overrides stand before the server so that they are in place when it starts, and outlast
    // it, as members are destroyed in reverse order. A Wayland value left in either variable would
    // make open() refuse.
    test::ScopedEnvironment noWayland{"WAYLAND_DISPLAY", std::nullopt};
    test::ScopedEnvironment sessionType{"XDG_SESSION_TYPE", std::nullopt};
    test::PrivateXServer server{640, 360};
};

TEST_F(ScreenCaptureTest, GrabsTheScreenAndWaitsForChanges) {
    std::string why;
    std::unique_ptr<ScreenCapture> capture = ScreenCapture::open(why);
    ASSERT_TRUE(capture) << why;
    EXPECT_EQ(capture->waitForChange(0), ScreenChange::Changed);  // the first picture is taken at once
    ScreenImage image;
    ASSERT_TRUE(capture->grab(image));
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 360);
    EXPECT_EQ(image.stride, 640 * 4);
    // The grab cleared the change flag and subtracted the damage, so an idle screen runs into the
    // timeout. This needs the DAMAGE extension on the test server: without it each wait on a live
    // connection reports Changed.
    EXPECT_EQ(capture->waitForChange(50), ScreenChange::Unchanged);

    test::XPainter painter(100, 50, 64, 32);
    ASSERT_TRUE(painter.valid());
    painter.fill(200, 40, 10);
    painter.present();
    painter.sync();
    EXPECT_EQ(capture->waitForChange(2000), ScreenChange::Changed);
    ASSERT_TRUE(capture->grab(image));
    EXPECT_EQ(pixelAt(image, 100, 50), (Pixel{10, 40, 200}));
    // The window spans x 100 to 163 and y 50 to 81, so this is its last pixel and x 164 lies just
    // outside.
    EXPECT_EQ(pixelAt(image, 163, 81), (Pixel{10, 40, 200}));
    EXPECT_NE(pixelAt(image, 164, 81), (Pixel{10, 40, 200}));
    EXPECT_EQ(capture->waitForChange(50), ScreenChange::Unchanged);  // nothing drawn since the grab

    // A change between the wait and the grab is not lost: it shows in the next wait.
    painter.fill(0, 0, 255);
    painter.present();
    painter.sync();
    EXPECT_EQ(capture->waitForChange(2000), ScreenChange::Changed);
}

TEST_F(ScreenCaptureTest, FollowsAChangeOfResolution) {
    std::string why;
    std::unique_ptr<ScreenCapture> capture = ScreenCapture::open(why);
    ASSERT_TRUE(capture) << why;
    ScreenImage image;
    ASSERT_TRUE(capture->grab(image));
    ASSERT_EQ(image.width, 640);

    ASSERT_TRUE(server.resize(320, 180));
    test::XPainter painter(0, 0, 320, 180);
    painter.fill(0, 255, 0);
    painter.present();
    painter.sync();
    EXPECT_EQ(capture->waitForChange(2000), ScreenChange::Changed);
    // This grab reads the monitor's geometry again and replaces the shared segment, which unmaps
    // the memory that image.pixels pointed to after the first grab. Pixels must be read from the
    // newly filled image.
    ASSERT_TRUE(capture->grab(image));
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.height, 180);
    EXPECT_EQ(image.stride, 320 * 4);
    // The bottom right pixel is also the last 4 bytes of the new segment: 179 * 1280 + 319 * 4 =
    // 230396 of 230400, so a wrong size or stride would show here.
    EXPECT_EQ(pixelAt(image, 319, 179), (Pixel{0, 255, 0}));
}

TEST(ScreenCaptureLost, AServerThatGoesAwayEndsOnlyTheCapture) {
    test::ScopedEnvironment noWayland("WAYLAND_DISPLAY", std::nullopt);
    auto server = std::make_unique<test::PrivateXServer>(320, 180);
    ASSERT_TRUE(server->running()) << server->why();
    std::string why;
    std::unique_ptr<ScreenCapture> capture = ScreenCapture::open(why);
    ASSERT_TRUE(capture) << why;
    ScreenImage image;
    ASSERT_TRUE(capture->grab(image));
    // The server is held by pointer, not by the fixture, so that it can end while the capture
    // still has its connection open.
    server.reset();
    EXPECT_EQ(capture->waitForChange(2000), ScreenChange::Lost);
    EXPECT_FALSE(capture->grab(image));
}

TEST(ScreenCaptureOpen, SaysWhyWithoutAnX11Display) {
    struct Case {
        std::optional<std::string> display, wayland, sessionType;
        std::string why;
    };
    // The Wayland check comes before any connection, so it wins although DISPLAY is set. The last
    // case passes that check, fails in xcb_connect and gets the display's name in its message.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, "DISPLAY is not set"},
        {":0", "wayland-0", std::nullopt, "this is a Wayland session"},
        {":0", std::nullopt, "wayland", "this is a Wayland session"},
        {":9876", std::nullopt, "x11", "no X server answers at :9876"},
    };
    for (const Case& c : cases) {
        test::ScopedEnvironment display("DISPLAY", c.display);
        test::ScopedEnvironment wayland("WAYLAND_DISPLAY", c.wayland);
        test::ScopedEnvironment session("XDG_SESSION_TYPE", c.sessionType);
        std::string why;
        EXPECT_FALSE(ScreenCapture::open(why));
        EXPECT_EQ(why, c.why);
    }
}

}  // namespace
}  // namespace qn::platform
