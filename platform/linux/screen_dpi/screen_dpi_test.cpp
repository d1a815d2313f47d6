#include "platform/screen_dpi.h"

#include <gtest/gtest.h>
// After GoogleTest, whose names Xlib's macros (None, Bool) would otherwise replace.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <string>

#include "testing/media/private_x_server.h"

namespace qn::platform {
namespace {

TEST(ScreenDpi, XftDpiFromTheResourceText) {
    struct Case {
        const char* resources;
        std::optional<float> expected;
    };
    const Case cases[] = {
        {"Xft.dpi:\t192\n", 192.0f},
        {"Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t144.5\nXft.hinting:\t1\n", 144.5f},
        {"Xft.dpi: 120", 120.0f},
        {"Xft.antialias:\t1\n", std::nullopt},
        {"Xft.dpi:\t0\n", std::nullopt},
        {"Xft.dpi:\t-96\n", std::nullopt},
        {"Xft.dpi:\tlarge\n", std::nullopt},
        {"Xft.dpix:\t192\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources);
        EXPECT_EQ(xftDpiFromResources(c.resources), c.expected);
    }
}

// A 4K-like screen: the server says how large it is, and a desktop may set its text DPI on top.
TEST(ScreenDpi, WhatTheXServerReports) {
    test::PrivateXServer x{1280, 800};
    if (!x.running()) GTEST_SKIP() << "no X server of the test's own: " << x.why();
    Display* display = XOpenDisplay(x.display().c_str());
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);

    // Twice the usual density: 1280 pixels on 169 millimetres.
    XRRSetScreenSize(display, root, 1280, 800, 169, 106);
    XSync(display, False);
    ScreenDpi dpi = screenDpi();
    EXPECT_FALSE(dpi.desktop) << "no desktop set a text DPI";
    ASSERT_TRUE(dpi.screenSize);
    EXPECT_NEAR(*dpi.screenSize, 192.0f, 1.0f);

    const std::string resources = "Xft.antialias:\t1\nXft.dpi:\t144\n";
    XChangeProperty(display, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(display, False);
    dpi = screenDpi();
    EXPECT_EQ(dpi.desktop, 144.0f);
    XCloseDisplay(display);
}

}  // namespace
}  // namespace qn::platform
