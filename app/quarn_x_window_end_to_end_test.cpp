// The real program on an X server of the test's own, against what the desktop does around it: the
// window manager naming as active a window that has just closed (the controller poll asks X about
// it every 250 ms), and another window laid over Quarn's. Quarn is driven by key taps made with
// XTest; its frames are counted from the X server's side, as the requests that put its pictures on
// the screen (the X extension that records a client's requests).
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/test_support/quarn_on_screen.h"
#include "library/model/store.h"
#include "testing/changes.h"

namespace qn {
namespace {

// Counts the frames one client presents: with the software renderer each is an image put on its
// window (PutImage, or the shared-memory form of it).
class FrameCounter {
public:
    FrameCounter(const std::string& display, Window window) {
        control_ = XOpenDisplay(display.c_str());
        data_ = XOpenDisplay(display.c_str());
        int opcode = 0, event = 0, error = 0;
        if (control_ == nullptr || data_ == nullptr || !XQueryExtension(control_, "MIT-SHM", &opcode, &event, &error)) {
            return;
        }
        shmOpcode_ = opcode;
        XRecordRange* range = XRecordAllocRange();
        range->core_requests.first = X_PutImage;
        range->core_requests.last = X_PutImage;
        range->ext_requests.ext_major.first = static_cast<unsigned char>(opcode);
        range->ext_requests.ext_major.last = static_cast<unsigned char>(opcode);
        range->ext_requests.ext_minor.first = 0;
        range->ext_requests.ext_minor.last = 255;
        XRecordClientSpec client = window;  // the client that made the window
        context_ = XRecordCreateContext(control_, 0, &client, 1, &range, 1);
        XFree(range);
        XSync(control_, False);
        if (context_ == 0) return;
        // Blocks, handing over what it records, until the context is disabled.
        thread_ = std::thread([this] { XRecordEnableContext(data_, context_, recorded, reinterpret_cast<XPointer>(this)); });
    }
    ~FrameCounter() {
        if (thread_.joinable()) {
            XRecordDisableContext(control_, context_);
            XSync(control_, False);
            thread_.join();
        }
        if (context_ != 0) XRecordFreeContext(control_, context_);
        if (data_ != nullptr) XCloseDisplay(data_);
        if (control_ != nullptr) XCloseDisplay(control_);
    }
    FrameCounter(const FrameCounter&) = delete;
    FrameCounter& operator=(const FrameCounter&) = delete;

    bool recording() const { return thread_.joinable(); }
    int frames() const { return frames_.load(); }
    // Waits until `count` frames more than `from` were presented (20 s at most).
    bool waitForFrames(int from, int count) {
        return changes_.waitUntil([&] { return frames() >= from + count; });
    }

private:
    static void recorded(XPointer self, XRecordInterceptData* data) {
        auto* counter = reinterpret_cast<FrameCounter*>(self);
        if (data->category == XRecordFromClient && data->data != nullptr) {
            const int major = data->data[0];
            const int minor = data->data[1];
            // MIT-SHM's PutImage is its request 3.
            if (major == X_PutImage || (major == counter->shmOpcode_ && minor == 3)) {
                counter->frames_.fetch_add(1);
                counter->changes_.changed();
            }
        }
        XRecordFreeData(data);
    }

    Display* control_ = nullptr;
    Display* data_ = nullptr;
    XRecordContext context_ = 0;
    int shmOpcode_ = -1;
    std::atomic<int> frames_{0};
    test::Changes changes_;
    std::thread thread_;
};

class QuarnXWindowEndToEnd : public test::QuarnOnScreen {
protected:
    QuarnXWindowEndToEnd() : QuarnOnScreen("quarn-x-window") {}

    void SetUp() override {
        QuarnOnScreen::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        display = XOpenDisplay(x.display().c_str());
        ASSERT_NE(display, nullptr);
        ASSERT_NO_FATAL_FAILURE(seedLibrary());
        ASSERT_NO_FATAL_FAILURE(startQuarn());
        // The start-up cleanup's message comes up over the dimmed window.
        ASSERT_TRUE(waitFor(kDimmedBackground, "x_window_1_message.png")) << "no message came up\n" << output();
    }
    void TearDown() override {
        QuarnOnScreen::TearDown();
        if (display != nullptr) XCloseDisplay(display);
    }

    // One game whose emulator is gone: the start-up cleanup removes it and says so in a message.
    void seedLibrary() {
        Store& store = Store::instance();
        std::string error;
        ASSERT_TRUE(store.open(data.file("GameLibrary.db"), error)) << error;
        ASSERT_NO_FATAL_FAILURE(addGameWhoseEmulatorIsGone());
        store.close();
        writeSettings();
    }

    // Quarn's main window (it names its process).
    Window quarnWindow() {
        const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        Window found = None;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return None;
        for (unsigned int i = 0; i < count && found == None; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, rest = 0;
            unsigned char* value = nullptr;
            if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &rest,
                                   &value) == Success &&
                value != nullptr && items == 1 && *reinterpret_cast<unsigned long*>(value) == static_cast<unsigned long>(quarn.pid)) {
                found = children[i];
            }
            if (value != nullptr) XFree(value);
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    Display* display = nullptr;
};

TEST_F(QuarnXWindowEndToEnd, AnActiveWindowThatHasGoneDoesNotEndQuarn) {
    // A window that closed a moment ago, still named active on the root window.
    const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, gone);
    const unsigned long value = gone;
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(display, False);
    // The controller poll has no signal to wait for: a second is four of its turns.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(running()) << "Quarn ended\n" << output();

    tap(kEscape);
    EXPECT_TRUE(waitFor(kWindowBackground, "x_window_2_message_closed.png"))
        << "a tap of Escape did not close the message\n" << output();
    EXPECT_TRUE(running()) << output();
    EXPECT_EQ(output().find("X Error"), std::string::npos) << output();
}

TEST_F(QuarnXWindowEndToEnd, AWindowLaidOverQuarnStopsItsFramesUntilItGoes) {
    const Window window = quarnWindow();
    ASSERT_NE(window, None);
    FrameCounter counter(x.display(), window);
    ASSERT_TRUE(counter.recording()) << "the X server does not record requests";
    ASSERT_TRUE(counter.waitForFrames(counter.frames(), 3)) << "Quarn presents no frames while it shows";

    const Window cover = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1280, 800, 0, 0, 0);
    XMapRaised(display, cover);
    XSync(display, False);
    // Quarn may finish the frame it was drawing; the one after that sees the cover.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int covered = counter.frames();
    // Keys still reach the covered window; a turn of the loop that drew would present a frame.
    tap(kEscape);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LE(counter.frames() - covered, 1) << "Quarn kept drawing under the cover";
    EXPECT_TRUE(running()) << output();

    XUnmapWindow(display, cover);
    XSync(display, False);
    EXPECT_TRUE(counter.waitForFrames(counter.frames(), 3)) << "Quarn did not draw again once uncovered";
    EXPECT_TRUE(waitFor(kWindowBackground, "x_window_3_uncovered.png"))
        << "the Escape taken while covered did not close the message\n" << output();
}

}  // namespace
}  // namespace qn
