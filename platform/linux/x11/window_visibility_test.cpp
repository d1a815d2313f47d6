// Whether our window can be seen, on an X server of the test's own. The test plays the other
// programs (a window laid over ours) and the window manager (the hidden state, the stacking list).
#include "platform/window_visibility.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <vector>

#include "testing/media/private_x_server.h"

namespace qn::platform {
namespace {

TEST(WindowVisibility, OnlyAFullScreenWindowThatIsShownCoversAll) {
    const WindowArea ours{100, 100, 800, 600};
    const WindowArea monitor{0, 0, 1920, 1080};
    const WindowArea otherMonitor{1920, 0, 1920, 1080};
    struct Case {
        std::vector<WindowAbove> above;
        bool covered;
    };
    const Case cases[] = {
        {{}, false},
        {{{monitor, true, false}}, true},
        {{{monitor, false, false}}, false},        // a large window that is not full-screen
        {{{monitor, true, true}}, false},          // a full-screen game minimised
        {{{otherMonitor, true, false}}, false},    // full-screen on the other monitor
        {{{{0, 0, 1920, 650}, true, false}}, false},  // covers all but a strip
        {{{otherMonitor, true, false}, {monitor, true, false}}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(coveredByFullScreenWindow(ours, c.above), c.covered) << c.above.size();
}

class WindowVisibilityOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x.running()) GTEST_SKIP() << "no X server of the test's own: " << x.why();
        ours = XOpenDisplay(x.display().c_str());
        others = XOpenDisplay(x.display().c_str());
        ASSERT_TRUE(ours != nullptr && others != nullptr);
        window = XCreateSimpleWindow(ours, DefaultRootWindow(ours), 100, 100, 400, 300, 0, 0, 0);
        XSelectInput(ours, window, StructureNotifyMask);
        visibility = std::make_unique<WindowVisibility>(ours, window);
        XMapWindow(ours, window);
        ASSERT_TRUE(waitUntil([] { return true; }, MapNotify));
    }
    void TearDown() override {
        visibility.reset();
        if (ours != nullptr) XCloseDisplay(ours);
        if (others != nullptr) XCloseDisplay(others);
    }

    // Hands our connection's events over until the condition holds after one of type `type` (any
    // type when 0), at most five seconds.
    template <typename Condition>
    bool waitUntil(Condition condition, int type = 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!XPending(ours)) {
                pollfd wait{ConnectionNumber(ours), POLLIN, 0};
                ::poll(&wait, 1, 100);
                continue;
            }
            XEvent event;
            XNextEvent(ours, &event);
            visibility->follow(&event);
            if ((type == 0 || event.type == type) && condition()) return true;
        }
        return false;
    }
    bool becomes(bool hidden) {
        return waitUntil([&] { return visibility->hidden() == hidden; });
    }

    Window otherWindow(int left, int top, int width, int height) {
        return XCreateSimpleWindow(others, DefaultRootWindow(others), left, top, width, height, 0, 0, 0);
    }
    void setAtoms(Display* display, Window on, const char* property, Atom type, const std::vector<unsigned long>& items) {
        XChangeProperty(display, on, XInternAtom(display, property, False), type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
        XFlush(display);
    }
    Atom atom(const char* name) { return XInternAtom(others, name, False); }

    test::PrivateXServer x{1280, 720};
    Display* ours = nullptr;
    Display* others = nullptr;
    Window window = 0;
    std::unique_ptr<WindowVisibility> visibility;
};

TEST_F(WindowVisibilityOnX, AWindowLaidOverOursHidesItUntilItGoes) {
    EXPECT_FALSE(visibility->hidden());
    const Window partly = otherWindow(0, 0, 300, 300);
    XMapRaised(others, partly);
    XFlush(others);
    EXPECT_TRUE(waitUntil([] { return true; }, VisibilityNotify));
    EXPECT_FALSE(visibility->hidden()) << "partly covered still shows";

    const Window cover = otherWindow(50, 50, 600, 500);
    XMapRaised(others, cover);
    XFlush(others);
    EXPECT_TRUE(becomes(true));
    XUnmapWindow(others, cover);
    XFlush(others);
    EXPECT_TRUE(becomes(false));
}

TEST_F(WindowVisibilityOnX, TheWindowManagersHiddenStateHidesIt) {
    setAtoms(others, window, "_NET_WM_STATE", XA_ATOM, {atom("_NET_WM_STATE_HIDDEN")});
    EXPECT_TRUE(becomes(true));
    setAtoms(others, window, "_NET_WM_STATE", XA_ATOM, {});
    EXPECT_TRUE(becomes(false));
}

// On a compositing desktop the window system calls every window visible: the full-screen window
// the window manager stacks above ours is the sign. Here that window lies below ours in X, so
// only the stacking list says it covers.
TEST_F(WindowVisibilityOnX, AFullScreenWindowStackedAboveOnItsMonitorHidesIt) {
    const Window game = otherWindow(0, 0, 1280, 720);
    setAtoms(others, game, "_NET_WM_STATE", XA_ATOM, {atom("_NET_WM_STATE_FULLSCREEN")});
    XMapWindow(others, game);
    XLowerWindow(others, game);
    const Window root = DefaultRootWindow(others);
    setAtoms(others, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, {window, game});
    EXPECT_TRUE(becomes(true));
    setAtoms(others, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, {game, window});
    EXPECT_TRUE(becomes(false));
    // A full-screen window that closes without the list having caught up covers nothing.
    setAtoms(others, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, {window, game});
    EXPECT_TRUE(becomes(true));
    XDestroyWindow(others, game);
    setAtoms(others, root, "_NET_ACTIVE_WINDOW", XA_WINDOW, {window});
    EXPECT_TRUE(becomes(false));
}

}  // namespace
}  // namespace qn::platform
