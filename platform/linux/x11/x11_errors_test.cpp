// X errors on an X server of the test's own: a window that closed between two calls is the
// failure of the call that asked about it, never the end of the process.
// GoogleTest first: the header brings in Xlib, whose macros (None, Bool, Status) break its
// headers after them.
#include <gtest/gtest.h>

#include "platform/linux/x11/x11_errors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foreground_window.h"
#include "platform/remote_input.h"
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

// The X server our own connection talks to ends (a session that ended, a server restarted): the
// calls of that moment fail, the program goes on, and the next use connects to the server there
// is then. Xlib's default would have ended the process.
TEST(X11Connection, AServerThatGoesAwayFailsItsCallsAndIsLeftForTheNextOne) {
    // No other X server for the connection to fall back on while the test's own is gone.
    const char* given = std::getenv("DISPLAY");
    const std::optional<std::string> outer = given ? std::optional<std::string>(given) : std::nullopt;
    ::unsetenv("DISPLAY");
    auto first = std::make_unique<test::PrivateXServer>(640, 480);
    if (!first->running()) GTEST_SKIP() << "no X server of the test's own: " << first->why();
    ASSERT_TRUE(moveCursorTo(10, 20));
    first.reset();  // ends the server under our open connection
    EXPECT_FALSE(cursorPosition().has_value());
    EXPECT_FALSE(moveCursorTo(30, 40));

    // The next server is asked for a few seconds after the last failure.
    test::PrivateXServer second(800, 600);
    ASSERT_TRUE(second.running()) << second.why();
    bool moved = false;
    for (int attempt = 0; attempt < 40 && !moved; ++attempt) {
        moved = moveCursorTo(30, 40);
        if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(moved) << "the connection was never opened again";
    const std::optional<CursorPosition> now = cursorPosition();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->x, 30);
    EXPECT_EQ(now->y, 40);
    if (outer) ::setenv("DISPLAY", outer->c_str(), 1);
}

}  // namespace
}  // namespace qn::platform
