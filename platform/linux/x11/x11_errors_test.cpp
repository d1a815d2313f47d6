// X errors on an X server of the test's own: a window that closed between two calls is the
// failure of the call that asked about it, never the end of the process.
#include "platform/linux/x11/x11_errors.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "platform/foreground_window.h"
#include "platform/window_system_errors.h"
#include "testing/media/private_x_server.h"

namespace qn::platform {
namespace {

std::vector<std::string> reported;

class X11Errors : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x.running()) GTEST_SKIP() << "no X server of the test's own: " << x.why();
        catchWindowSystemErrors([](const std::string& line) { reported.push_back(line); });
        display = XOpenDisplay(x.display().c_str());
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        if (display != nullptr) XCloseDisplay(display);
    }

    // The id of a window that existed a moment ago.
    Window goneWindow() {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
        XDestroyWindow(display, window);
        XSync(display, False);
        return window;
    }

    test::PrivateXServer x{640, 480};
    Display* display = nullptr;
};

TEST_F(X11Errors, AnErrorBelongsToTheTrapOpenWhenItsRequestWentOut) {
    const Window gone = goneWindow();
    {
        X11ErrorTrap outer(display);
        XMapWindow(display, gone);  // no reply: the error comes later
        {
            X11ErrorTrap inner(display);
            XWindowAttributes attributes;
            EXPECT_EQ(XGetWindowAttributes(display, gone, &attributes), 0);
            EXPECT_EQ(inner.error(), BadWindow);
        }
        EXPECT_EQ(outer.error(), BadWindow);
    }
    {
        X11ErrorTrap clean(display);
        XSync(display, False);
        EXPECT_FALSE(clean.failed());
    }
    // With no trap open the process goes on, and the kind is reported once.
    reported.clear();
    XUnmapWindow(display, gone);
    XUnmapWindow(display, gone);
    XSync(display, False);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("BadWindow"), std::string::npos) << reported[0];
}

TEST_F(X11Errors, AnActiveWindowThatHasGoneIsNoForegroundWindow) {
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    const Window live = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    const Window gone = goneWindow();
    struct Case {
        Window named;
        bool inFront;
    };
    for (const Case& c : {Case{live, true}, Case{gone, false}, Case{live, true}}) {
        const unsigned long value = c.named;
        XChangeProperty(display, DefaultRootWindow(display), active, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(display, False);
        const std::optional<ForegroundWindow> front = foregroundWindow();
        EXPECT_EQ(front.has_value(), c.inFront) << c.named;
        if (front) EXPECT_EQ(front->id, c.named);
    }
}

}  // namespace
}  // namespace qn::platform
