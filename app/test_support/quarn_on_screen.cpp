/*
 * Runs the built program as a child process on an X server belonging to the test, sends it keys
 * and mouse events, and reads back its windows, pixels and text. Starting the program zeroes the
 * counts of key and button events sent; input methods raise them, and the program publishes its
 * own counts, with its frame number, on its window. Waiting means polling those numbers until the
 * program has taken the input and drawn some frames more. Only then are the screen, the focus
 * outline or the shown lines worth reading. Settings, environment and arguments are prepared
 * before the start, and tear-down ends whatever is still running.
 */
#include "app/test_support/quarn_on_screen.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "platform/frame_counter.h"
#include "platform/remote_input.h"

// Last: the window system's headers define macros (None, Status) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/linux/x11/x11_errors.h"
#include "platform/linux/x11/x11_properties.h"

namespace qn::test {
namespace {

using Clock = std::chrono::steady_clock;

// Share of the screen in the colour, from every fourth pixel of every fourth row.
double share(const ScreenPixels& screen, Rgb colour) {
    // A failed grab has width 0, which would divide by zero below. Otherwise a 1280 by 720 screen
    // gives 320 * 180 = 57600 samples.
    if (screen.width == 0) return 0.0;
    size_t count = 0;
    for (int y = 0; y < screen.height; y += 4) {
        for (int x = 0; x < screen.width; x += 4) count += screen.near(x, y, colour, 6) ? 1 : 0;
    }
    return static_cast<double>(count) / ((screen.width / 4) * (screen.height / 4));
}

std::string artifact(const std::string& picture) { return std::string(QUARN_ARTIFACTS_DIR) + "/" + picture; }

}  // namespace

// The program's printed output goes to a folder apart from its data folder, so the test adds
// nothing of its own to the folder the program works in.
QuarnOnScreen::QuarnOnScreen(const std::string& name, int width, int height, bool reachable)
    : screenWidth(width),
      screenHeight(height),
      reachableFromOtherNetworks(reachable),
      data(name + "-data"),
      logs(name + "-logs") {}

// A machine that cannot offer an X server or synthetic input skips the test; once both are there,
// a screen that cannot be captured is a failure. A skip here keeps the test body from running, but
// TearDown still runs.
void QuarnOnScreen::SetUp() {
    if (!x.running()) GTEST_SKIP() << "no X server of the test's own: " << x.why();
    std::string why;
    if (!platform::remoteInputAvailable(why)) GTEST_SKIP() << why;
    capture = platform::ScreenCapture::open(why);
    ASSERT_NE(capture, nullptr) << why;
}

// Also runs after a skipped SetUp, so the counter connection and the window manager are checked
// before they are let go. The waitpid reaps openbox, so that no zombie is left behind for the
// tests that follow in this process.
void QuarnOnScreen::TearDown() {
    killQuarn(quarn);
    if (counterDisplay != nullptr) XCloseDisplay(static_cast<Display*>(counterDisplay));
    counterDisplay = nullptr;
    frameCounter.reset();
    if (windowManager > 0) {
        kill(windowManager, SIGTERM);
        waitpid(windowManager, nullptr, 0);
        windowManager = -1;
    }
}

// `more` is put in just before the closing brace, so it has to be empty or begin with a comma, as
// in `, "Some.Key": true`. A screen of 1280 by 720 gives the placement [0, 0, 1280, 720, 0].
void QuarnOnScreen::writeSettings(const std::string& more) {
    const std::string settings = R"({"FirstRun.ChecksShown": true, "Window.Placement": [0, 0, )" +
                                 std::to_string(screenWidth) + ", " + std::to_string(screenHeight) +
                                 R"(, 0], "Storefronts.Enabled": [])";
    writeTestFile(data.file("settings.json"), settings + more + "}");
}

namespace {

// An X connection of the test's own for one question, closed after it.
struct Connection {
    // The DISPLAY variable of the test process picks the server. Null when it cannot be reached,
    // which each user below checks before asking anything.
    Display* display = XOpenDisplay(nullptr);
    ~Connection() {
        if (display != nullptr) XCloseDisplay(display);
    }
};

// Whether the window has the property, of any type.
bool hasProperty(Display* display, Window window, const char* name) {
    // A property that is there but holds an empty list counts as missing.
    return !platform::listProperty(display, window, XInternAtom(display, name, False), AnyPropertyType).empty();
}

// A text property of the window (UTF-8); "" when it has none.
std::string textProperty(Display* display, Window window, const char* property) {
    std::string text;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    // The length is in units of four bytes, so at most 16384 bytes are read and a longer text is
    // cut there. A property of another type than UTF8_STRING comes back with no items, which gives
    // "" as a missing one does.
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 4096, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                           &value) == Success &&
        value != nullptr) {
        text.assign(reinterpret_cast<const char*>(value), count);
    }
    if (value != nullptr) XFree(value);
    return text;
}

// The window's title as the desktop shows it: _NET_WM_NAME (UTF-8), else WM_NAME.
std::string titleOf(Display* display, Window window) {
    std::string title = textProperty(display, window, "_NET_WM_NAME");
    char* name = nullptr;
    // The older name is asked for only when the first gave nothing. Xlib allocates it, so it is
    // copied and freed here.
    if (title.empty() && XFetchName(display, window, &name) && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

// The viewable windows titled `name` below `under`, depth first (a window before those inside it).
void collectNamed(Display* display, Window under, const char* name, std::vector<Window>& found) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Fails when the window has gone since it was listed; that branch then adds nothing.
    if (!XQueryTree(display, under, &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // A window is viewable only when all its ancestors are mapped, so leaving out the whole
        // subtree of a hidden one loses no match.
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        if (titleOf(display, children[i]) == name) found.push_back(children[i]);
        // The search has to go below the root's own children: a window manager puts a program's
        // window inside a frame window of its own.
        collectNamed(display, children[i], name, found);
    }
    if (children != nullptr) XFree(children);
}

// The first of them; 0 for none.
Window findNamed(Display* display, Window under, const char* name) {
    std::vector<Window> found;
    collectNamed(display, under, name, found);
    return found.empty() ? 0 : found.front();
}

}  // namespace

// Gives 0 both when no window is titled "Quarn" and when the X server cannot be reached. The trap
// is declared after the connection, so it is taken down while the display is still open.
int QuarnOnScreen::quarnWindowsShown() {
    Connection connection;
    if (connection.display == nullptr) return 0;
    platform::X11ErrorTrap trap(connection.display);  // windows come and go while it looks
    std::vector<Window> found;
    collectNamed(connection.display, DefaultRootWindow(connection.display), "Quarn", found);
    return static_cast<int>(found.size());
}

// A skip or a failed assertion returns only from this method, not from the test, so the caller has
// to look at IsSkipped() or HasFatalFailure() before it relies on a window manager.
void QuarnOnScreen::startWindowManager() {
    std::vector<std::string> words = {"openbox", "--sm-disable"};
    std::vector<char*> argv;
    // argv points into the strings of `words`, which therefore must neither change nor go away
    // before the spawn. The list ends with a null pointer, as exec requires.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&windowManager, "openbox", nullptr, nullptr, argv.data(), environ) != 0) {
        windowManager = -1;
        GTEST_SKIP() << "no window manager: openbox is not installed (the Debian package openbox)";
    }
    // It manages the screen once it has named itself on the root window.
    Connection connection;
    ASSERT_NE(connection.display, nullptr);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!hasProperty(connection.display, DefaultRootWindow(connection.display), "_NET_SUPPORTING_WM_CHECK")) {
        // A match means openbox has ended and was reaped by this very call. Its id may then be
        // given to another process, so it is forgotten here and TearDown sends no signal to it.
        if (waitpid(windowManager, nullptr, WNOHANG) == windowManager) {
            windowManager = -1;
            GTEST_SKIP() << "the window manager (openbox) did not start";
        }
        ASSERT_LT(Clock::now(), deadline) << "openbox did not take the screen";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// A width of 0 in the result means that no window was found or that it could not be measured; the
// waits below rely on this.
QuarnOnScreen::WindowPlace QuarnOnScreen::quarnWindow() {
    Connection connection;
    Display* display = connection.display;
    WindowPlace place;
    if (display == nullptr) return place;
    const Window root = DefaultRootWindow(display);
    const Window window = findNamed(display, root, "Quarn");
    if (window == 0) return place;
    XWindowAttributes attributes;
    Window child = 0;
    // Under a window manager the attributes give a position relative to the frame, so the window's
    // origin is translated to the root. The size is filled in only after both calls succeeded,
    // which keeps width 0 as the sign of no answer.
    if (!XGetWindowAttributes(display, window, &attributes) ||
        !XTranslateCoordinates(display, window, root, 0, 0, &place.x, &place.y, &child)) {
        return place;
    }
    place.width = attributes.width;
    place.height = attributes.height;
    const std::vector<unsigned long> frame =
        platform::listProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL);
    // The property lists left, right, top, bottom. Without a window manager to set it, the frame
    // values keep their defaults.
    if (frame.size() == 4) {
        place.frameLeft = static_cast<int>(frame[0]);
        place.frameRight = static_cast<int>(frame[1]);
        place.frameTop = static_cast<int>(frame[2]);
        place.frameBottom = static_cast<int>(frame[3]);
    }
    return place;
}

// Gives up after 60 seconds or when the program ends, and then returns the last place seen,
// perhaps with width 0, so the caller checks it. With a window manager running, a window whose
// frame has no top yet counts as not ready.
QuarnOnScreen::WindowPlace QuarnOnScreen::waitForQuarnWindow() {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    WindowPlace place = quarnWindow();
    while ((place.width == 0 || (windowManager > 0 && place.frameTop == 0)) && Clock::now() < deadline && running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        place = quarnWindow();
    }
    // Where the window manager named the frame only once the window showed, the program fits its
    // inside into it then: the place counts once it holds over a few frames.
    for (int look = 0; look < 20 && running(); ++look) {
        if (!waitForFrames(counter().frames, settleFrameCount())) break;
        const WindowPlace now = quarnWindow();
        const bool same = now.x == place.x && now.y == place.y && now.width == place.width &&
                          now.height == place.height && now.frameTop == place.frameTop;
        place = now;
        if (same) break;
    }
    return place;
}

// The place returned after the deadline or the program's end need not satisfy `wanted`, so the
// caller tests it again. A place that satisfies it but moves during the following frames is not
// taken: the loop looks afresh.
QuarnOnScreen::WindowPlace QuarnOnScreen::waitForPlace(const std::function<bool(const WindowPlace&)>& wanted) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    WindowPlace place = quarnWindow();
    for (;;) {
        if (place.width > 0 && wanted(place)) {
            // Held over the frames that follow, the window manager and the program both done.
            waitForFrames(counter().frames, settleFrameCount());
            const WindowPlace now = quarnWindow();
            if (now.x == place.x && now.y == place.y && now.width == place.width && now.height == place.height) {
                return now;
            }
        }
        if (Clock::now() > deadline || !running()) return place;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        place = quarnWindow();
    }
}

// Only asks: the message goes to the root window, where the window manager picks it up, so without
// one nothing happens. The change comes later, and waitForPlace is the way to see it done.
void QuarnOnScreen::setMaximised(bool maximised) {
    Connection connection;
    Display* display = connection.display;
    ASSERT_NE(display, nullptr);
    const Window window = findNamed(display, DefaultRootWindow(display), "Quarn");
    ASSERT_NE(window, 0u) << "no window of Quarn's";
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = maximised ? 1 : 0;  // add, or remove
    message.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    message.xclient.data.l[2] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    message.xclient.data.l[3] = 2;  // asked by the user, through the desktop
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    // Makes sure the server has taken the message before the connection closes at the end of the
    // method.
    XSync(display, False);
}

// Like setMaximised, a request to the window manager that returns without waiting for the window
// to go.
void QuarnOnScreen::minimise() {
    Connection connection;
    Display* display = connection.display;
    ASSERT_NE(display, nullptr);
    const Window window = findNamed(display, DefaultRootWindow(display), "Quarn");
    ASSERT_NE(window, 0u) << "no window of Quarn's";
    XIconifyWindow(display, window, DefaultScreen(display));
    XSync(display, False);
}

// A rounded outline's corners are drawn softer than its sides, so it comes as four pieces: a top
// and a bottom side of one width, joined by two upright ones. Check marks and the tab bar's line
// (across the whole window), of the same colour, are no such pair, nor a box.
std::optional<Box> QuarnOnScreen::focus() {
    // The picture stays in `last`, so a caller can go on to look at the very screen the outline
    // was found on.
    last = grab();
    std::vector<Box> across;
    std::optional<Box> whole;  // a square-cornered outline comes in one piece
    for (const Box& piece : last.areas(kFocusOutline, 8)) {
        // Thin and not nearly as wide as the screen: on a screen 1280 wide, a line of 1260 or more
        // is left out, which drops the tab bar's. Whatever is at least 12 high can only be a
        // square-cornered outline.
        if (piece.height() <= 4 && piece.width() >= 16 && piece.width() < last.width - 20) across.push_back(piece);
        if (piece.width() >= 40 && piece.height() >= 12 && piece.height() <= 200) whole = piece;
    }
    for (const Box& top : across) {
        for (const Box& bottom : across) {
            // The bottom side has to lie more than 8 pixels below the top one and match both its
            // ends within 2. The 3 pixels added at each end make up for the softer corners: sides
            // from 103 to 297, the top one starting at 50 and the bottom one ending at 90, give
            // the box 100, 50, 300, 90.
            if (bottom.top > top.bottom + 8 && std::abs(bottom.left - top.left) <= 2 &&
                std::abs(bottom.right - top.right) <= 2) {
                return Box{top.left - 3, top.top, top.right + 3, bottom.bottom};
            }
        }
    }
    return whole;
}

// An empty clipboard is reported only after the full 10 seconds, since it looks just like a copy
// not made yet. Once the program has ended no copy can come any more, so the wait stops early.
std::string QuarnOnScreen::clipboardText() {
    // A copy made by the last key tap may still be on its way: asked again for a while.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::string text = askClipboard();
    while (text.empty() && Clock::now() < deadline && running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        text = askClipboard();
    }
    return text;
}

std::string QuarnOnScreen::askClipboard() {
    Connection connection;
    Display* display = connection.display;
    if (display == nullptr) return {};
    // The owner of a selection answers by writing a property on the asking window and sending it
    // an event, so the question needs a window, though it is never shown.
    const Window asker = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom into = XInternAtom(display, "QUARN_TEST_PASTE", False);
    XConvertSelection(display, clipboard, utf8, into, asker, CurrentTime);
    // Without the flush the request could wait in Xlib's buffer while the loop below looks for its
    // answer.
    XFlush(display);
    std::string text;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        XEvent event;
        if (!XCheckTypedWindowEvent(display, asker, SelectionNotify, &event)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        // The same answer comes when the owner cannot give its content as UTF-8 text.
        if (event.xselection.property == 0) break;  // nobody owns the clipboard
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        // Reads up to 4 MiB (2^20 units of four bytes) and deletes the property with the reading,
        // which tells the owner that the text has been taken.
        if (XGetWindowProperty(display, asker, into, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                               &after, &value) == Success &&
            value != nullptr) {
            text.assign(reinterpret_cast<const char*>(value), count);
        }
        if (value != nullptr) XFree(value);
        break;
    }
    XDestroyWindow(display, asker);
    return text;
}

// The game names the emulator "gone", which is not added here, and its ROM file is not written
// either.
void QuarnOnScreen::addGameWhoseEmulatorIsGone(int sortOrder) {
    seed(Store::instance(), Game{.id = "ghost", .title = "Ghost", .romPath = data.file("roms/ghost.sfc"),
                                 .emulatorIDString = "gone", .sortOrder = sortOrder});
}

// The emulator is a shell script that appends its first argument to `playsFile`, one line for each
// start, so a test can read which games were launched and in what order. The path stands between
// single quotes in the script, so it must not contain one itself.
void QuarnOnScreen::addRecordingEmulator(const std::string& playsFile, const std::vector<std::string>& titles) {
    Store& store = Store::instance();
    const std::string emulator = data.file("emulator/snes-emu");
    writeTestFile(emulator, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + playsFile + "'\n");
    // The script is written as a plain file and needs the execute permission before it can be
    // started.
    std::filesystem::permissions(emulator, std::filesystem::perms::owner_all);
    seed(store, Emulator{.id = "snes", .name = "Super Nintendo", .executablePath = emulator,
                         .launchArgumentTemplate = "{rom}"});
    int order = 0;
    // Titles {"A", "B"} become the games snes0 and snes1 with ROM files roms/snes0.sfc and
    // roms/snes1.sfc and sort orders 0 and 1. The order is raised only in the last use, after id
    // and path were made from it.
    for (const std::string& title : titles) {
        const std::string id = "snes" + std::to_string(order);
        const std::string rom = data.file("roms/" + id + ".sfc");
        writeTestFile(rom, "rom");
        seed(store, Game{.id = id, .title = title, .romPath = rom, .emulatorIDString = "snes", .sortOrder = order++});
    }
}

// Reads `environment`, `withoutEnvironment`, `arguments` and `program`, so these are set before
// the call; a later change of the first two or the last does not reach the running program.
void QuarnOnScreen::startQuarn() {
    std::vector<std::string> extra = {"QUARN_DATA_DIR=" + data.path()};
    std::vector<std::string> replaced;
    for (const std::string& entry : environment) {
        extra.push_back(entry);
        // The entry LANG=C is added and the inherited one dropped by the name "LANG="; the equals
        // sign keeps LANGUAGE from being taken along.
        replaced.push_back(entry.substr(0, entry.find('=') + 1));
    }
    for (const std::string& name : withoutEnvironment) replaced.push_back(name + "=");
    // The program counts its frames and keys on its window for the waits of each step.
    extra.push_back("QUARN_FRAME_COUNTER=1");
    // A new process counts from zero on a new window. Counts or a window kept from an earlier
    // start in the same test would make settle() wait for events this process never got.
    counterWindow = 0;
    if (frameCounter) frameCounter->forget();
    keysPressed = 0;
    buttonsPressed = 0;
    quarn = test::startQuarn(extra, logs.file("quarn.txt"), replaced, arguments, program);
    ASSERT_GT(quarn.pid, 0);
}

// Has to come before startQuarn, which starts whatever `program` names. A hard link, unlike a
// symbolic one, has no other path it resolves to; the copy covers a temporary folder on another
// file system, where hard links cannot be made.
void QuarnOnScreen::withoutWebSignInWindow() {
    const std::string copy = programFolder.file("quarn");
    std::error_code error;
    // The helper is looked for beside the program as it was started: a link of its own elsewhere.
    std::filesystem::create_hard_link(QUARN_EXECUTABLE, copy, error);
    if (error) std::filesystem::copy_file(QUARN_EXECUTABLE, copy, error);
    ASSERT_FALSE(error) << error.message();
    program = copy;
}

bool QuarnOnScreen::running() {
    if (quarn.pid <= 0) return false;
    // Looked at without reaping it, so that waitForExit still gets its exit status.
    siginfo_t info{};
    // Three outcomes: still running gives 0 with si_pid left at zero, ended but not reaped gives 0
    // with the child's id, and already reaped makes waitid fail. Only the first counts as running.
    return waitid(P_PID, static_cast<id_t>(quarn.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// What the program printed comes first, then its log file: the two are joined, not merged by time.
std::string QuarnOnScreen::output() const {
    std::string text, log;
    readFile(logs.file("quarn.txt"), text);
    readFile(data.file("quarn.log"), log);
    return text + log;
}

// A failed capture gives an empty picture of width 0, in which no colour has a share.
ScreenPixels QuarnOnScreen::grab() {
    platform::ScreenImage image;
    if (!capture->grab(image)) return {};
    return screenPixelsOf(image);
}

// The program draws every frame anew, so a change of the screen says nothing: the wait looks at
// the picture after each frame or two.
bool QuarnOnScreen::waitFor(const std::function<bool(const ScreenPixels&)>& shows, const std::string& picture) {
    // `shows` is tested before the deadline, so the screen is looked at once at least. The picture
    // is saved on failure too, which then shows what was there instead.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    bool shown = false;
    for (;;) {
        // The counter is read before the grab: a frame finished between the two already ends the
        // wait below, and so is looked at without delay.
        const Counter before = counter();
        last = grab();
        shown = shows(last);
        if (shown || Clock::now() > deadline || !running()) break;
        if (before.seen) {
            waitForFrames(before.frames, 1);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // no window yet
        }
    }
    // The later picture replaces the one that passed but is not put to `shows` again.
    if (shown && waitForFrames(counter().frames, settleFrameCount())) {
        // The frames after the change, so the picture shows it settled.
        last = grab();
    }
    last.savePng(artifact(picture));
    return shown;
}

bool QuarnOnScreen::waitFor(Rgb colour, const std::string& picture) {
    // More than 30 percent of the sampled pixels, so over 17280 of the 57600 on a screen of 1280
    // by 720.
    return waitFor([colour](const ScreenPixels& screen) { return share(screen, colour) > 0.3; }, picture);
}

void QuarnOnScreen::keep(const std::string& picture) {
    last = grab();
    last.savePng(artifact(picture));
}

// Counts one event and does not wait: a key pressed down here stays down until the same call with
// `down` false, and settle() is left to the caller.
void QuarnOnScreen::pressKey(uint8_t key, bool down) {
    std::string why;
    ASSERT_TRUE(platform::pressVirtualKey(key, down, why)) << why;
    ++keysPressed;
}

namespace {

// Both events of a tap go to the server together: sent a round trip apart, a test held up between
// them held the key down, and the program repeated it (two moves for one Down).
void sendTap(uint8_t key) {
    std::string why;
    ASSERT_TRUE(platform::sendVirtualKey(key, true, why)) << why;
    ASSERT_TRUE(platform::sendVirtualKey(key, false, why)) << why;
    platform::syncRemoteInput();
}

}  // namespace

void QuarnOnScreen::tap(uint8_t key) {
    sendTap(key);
    // The press and the release are one event each, and the program counts both.
    keysPressed += 2;
}

// For a key that goes to another window than the program's: counting it would make the next
// settle() wait for events the program never gets, and fail after 60 seconds.
void QuarnOnScreen::tapElsewhere(uint8_t key) {
    sendTap(key);
}

// Taps first and looks afterwards, so a focus that is already at the wanted place is moved on
// before the first check. Gives false after 20 taps without a match.
bool QuarnOnScreen::pressUntil(uint8_t key, const std::function<bool(const Box&)>& there) {
    for (int i = 0; i < 20; ++i) {
        tapAndLook(key);
        if (const std::optional<Box> box = focus(); box && there(*box)) return true;
    }
    return false;
}

// The program has to take SIGTERM as an orderly end: exit code 0 within 30 seconds. Its output
// goes with the failure message.
void QuarnOnScreen::endQuarn() {
    ASSERT_EQ(kill(quarn.pid, SIGTERM), 0);
    EXPECT_EQ(waitForExit(quarn, std::chrono::seconds(30)), 0) << output();
}

void QuarnOnScreen::tapAndLook(uint8_t key) {
    tap(key);
    settle();
}

// Besides the numbers this finds `counterWindow`, which statusLine() and shownLines() read from,
// so both call it first. The connection is kept open between calls because the waits ask every 2
// milliseconds.
QuarnOnScreen::Counter QuarnOnScreen::counter() {
    if (counterDisplay == nullptr) counterDisplay = XOpenDisplay(x.display().c_str());
    if (!frameCounter) frameCounter = std::make_unique<WindowCounter>(x.display(), platform::kFrameCounterProperty);
    if (counterDisplay == nullptr || quarn.pid <= 0) return {};
    const std::vector<uint32_t> values = frameCounter->read(quarn.pid);
    // The property holds frames, keys and buttons, in that order. With any other number of values
    // the window counts as not found, and the result has `seen` false.
    counterWindow = values.size() == 3 ? frameCounter->window() : 0;
    if (counterWindow == 0) return {};
    return {values[0], values[1], values[2], true};
}

std::string QuarnOnScreen::statusLine() {
    if (!counter().seen) return {};
    auto* display = static_cast<Display*>(counterDisplay);
    // The window may close between the counter's reading and this one; the trap keeps that X error
    // from ending the test process.
    platform::X11ErrorTrap trap(display);
    return textProperty(display, counterWindow, platform::kStatusLineProperty);
}

std::vector<QuarnOnScreen::ShownLine> QuarnOnScreen::shownLines() {
    std::vector<ShownLine> lines;
    if (!counter().seen) return lines;
    auto* display = static_cast<Display*>(counterDisplay);
    platform::X11ErrorTrap trap(display);
    const std::string text = textProperty(display, counterWindow, platform::kShownTextProperty);
    int originX = 0, originY = 0;
    Window child = 0;
    // The program gives its boxes relative to its window. The window's origin on the root is added
    // to them, so that a box can be passed to click() as it is.
    XTranslateCoordinates(display, counterWindow, DefaultRootWindow(display), 0, 0, &originX, &originY, &child);
    // The window went away during the questions, so neither text nor origin can be relied on.
    if (trap.failed()) return lines;
    for (const std::string& row : split(text, '\n', false)) {
        // "left top right bottom text"
        std::vector<std::string> words = split(row, ' ', true);
        // Four numbers and at least one word of text; this also guarantees the four spaces that
        // the loop below steps over.
        if (words.size() < 5) continue;
        ShownLine line;
        line.box = {originX + std::atoi(words[0].c_str()), originY + std::atoi(words[1].c_str()),
                    originX + std::atoi(words[2].c_str()), originY + std::atoi(words[3].c_str())};
        size_t at = 0;
        // The text is cut from the row itself, which keeps its inner spaces as they are. In "10 20
        // 110 36 New game" the position goes 3, 6, 10, 13, leaving "New game"; with the window at
        // 100, 50 its box is 110, 70, 210, 86.
        for (int i = 0; i < 4; ++i) at = row.find(' ', at) + 1;
        line.text = row.substr(at);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string QuarnOnScreen::shownText() {
    std::string text;
    for (const ShownLine& line : shownLines()) text += line.text + "\n";
    return text;
}

// A line that equals the text wins over one that merely contains it, even if the latter comes
// earlier.
std::optional<Box> QuarnOnScreen::findShown(const std::string& text) {
    const std::vector<ShownLine> lines = shownLines();
    for (const ShownLine& line : lines) {
        if (line.text == text) return line.box;
    }
    for (const ShownLine& line : lines) {
        const size_t at = line.text.find(text);
        if (at == std::string::npos) continue;
        // Where the text stands in its line, its width the line's share (the words of a label
        // are about as wide as each other's letters).
        Box box = line.box;
        // An estimate by bytes: in "Add folder", 200 pixels wide from 100, each byte takes 20, so
        // "folder" at byte 4 starts at 180 and is 120 wide. The right edge never passes the line's
        // own.
        const double perByte = static_cast<double>(line.box.width()) / static_cast<double>(line.text.size());
        box.left = line.box.left + static_cast<int>(perByte * static_cast<double>(at));
        box.right = std::min(line.box.right, box.left + static_cast<int>(perByte * static_cast<double>(text.size())));
        return box;
    }
    return std::nullopt;
}

// The grabbed pixels are ignored; going through waitFor brings its deadline, its pace of a look
// per frame and the saved picture.
bool QuarnOnScreen::waitForText(const std::function<bool(const std::string&)>& shows, const std::string& picture) {
    return waitFor([&](const ScreenPixels&) { return shows(shownText()); }, picture);
}

// A move is no counted event, so there is nothing for settle() to wait on and only frames are
// waited for.
void QuarnOnScreen::moveMouse(int left, int top) {
    ASSERT_TRUE(platform::moveCursorTo(left, top));
    settleFrames();
}

// Counted like a key event, one for the press and one for the release; the caller settles.
void QuarnOnScreen::pressButton(platform::RemoteButton button, bool down) {
    ASSERT_TRUE(platform::pressMouseButton(button, down));
    ++buttonsPressed;
}

void QuarnOnScreen::click(int left, int top, bool right) {
    ASSERT_TRUE(platform::moveCursorTo(left, top));
    // The program sees the pointer there in a frame before the press, as under a hand.
    settleFrames();
    const platform::RemoteButton button = right ? platform::RemoteButton::kRight : platform::RemoteButton::kLeft;
    // A failed assertion inside pressButton returns only from there; the wrapper ends the click as
    // well. Settling between press and release lets the program draw frames with the button held.
    ASSERT_NO_FATAL_FAILURE(pressButton(button, true));
    settle();
    ASSERT_NO_FATAL_FAILURE(pressButton(button, false));
    settle();
}

void QuarnOnScreen::clickThenType(int left, int top, const std::string& text) {
    ASSERT_TRUE(platform::moveCursorTo(left, top));
    settleFrames();
    ASSERT_NO_FATAL_FAILURE(pressButton(platform::RemoteButton::kLeft, true));
    settle();
    for (size_t i = 0; i < text.size(); ++i) {
        // Each character may occur only once in the text, as no wait separates the keys sent
        // below.
        ASSERT_EQ(text.find(text[i], i + 1), std::string::npos) << "'" << text[i] << "' twice in " << text;
    }
    ASSERT_NO_FATAL_FAILURE(pressButton(platform::RemoteButton::kLeft, false));
    for (const char c : text) {
        const bool capital = c >= 'A' && c <= 'Z';
        uint8_t key = 0;
        if ((c >= 'a' && c <= 'z') || capital) {
            // Letters go by the code of their capital, so 'b' and 'B' both give 66 and Shift makes
            // the difference; digits are their own codes. Likewise '-' and '_' share one key.
            // Anything else leaves 0 and fails the test.
            key = static_cast<uint8_t>(capital ? c : c - 'a' + 'A');
        } else if (c >= '0' && c <= '9') {
            key = static_cast<uint8_t>(c);
        } else if (c == '/' || c == '.' || c == '-' || c == ' ' || c == '_') {
            key = c == '/' ? 0xBF : c == '.' ? 0xBE : c == ' ' ? 0x20 : 0xBD;
        }
        ASSERT_NE(key, 0) << "no key types '" << c << "'";
        const bool shifted = capital || c == '_';
        // Shift counts as events too: "a_" adds 2 for the first character and 4 for the second.
        if (shifted) pressKey(kShift, true);
        tap(key);
        if (shifted) pressKey(kShift, false);
    }
    platform::syncRemoteInput();
    settle();
}

void QuarnOnScreen::turnWheel(int left, int top, int notches) {
    ASSERT_TRUE(platform::moveCursorTo(left, top));
    settleFrames();
    ASSERT_TRUE(platform::turnWheel(notches));
    // Each notch counts as one button event whichever way the wheel turns, so -3 adds 3.
    buttonsPressed += static_cast<uint64_t>(notches > 0 ? notches : -notches);
    settle();
}

// Judged by the "--guest" argument at each call, so `arguments` should stay as they were at the
// start while the program runs.
uint64_t QuarnOnScreen::settleFrameCount() const {
    const bool streamingWindow = std::find(arguments.begin(), arguments.end(), "--guest") != arguments.end();
    return streamingWindow ? kStreamingWindowSettleFrames : kSettleFrames;
}

void QuarnOnScreen::settleFrames() {
    // One frame more than usual: the one being drawn as the pointer moved may have begun before
    // the move.
    waitForFrames(counter().frames + 1, settleFrameCount());
}

// From 100 with a count of 3 it returns true once the counter reads 103. Without a window the
// counter reads as not seen, and the wait goes on until one appears, the program ends or 60
// seconds pass; the last two give false.
bool QuarnOnScreen::waitForFrames(uint64_t from, uint64_t count) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (counter().frames < from + count) {
        if (Clock::now() > deadline || !running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void QuarnOnScreen::settle() {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    Counter now = counter();
    // Both counts have to catch up, since keys and buttons may have been sent before a single
    // settle().
    while (now.keys < keysPressed || now.buttons < buttonsPressed) {
        if (!running()) return;  // a key or a click ended the program
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "Quarn took " << now.keys << " of the " << keysPressed << " key events pressed and "
                          << now.buttons << " of the " << buttonsPressed << " mouse button events, in 60 s";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        now = counter();
    }
    // A higher count means events the test did not send, such as a held key repeating. The test
    // goes on, but later waits would then return too early, so it is reported here.
    EXPECT_EQ(now.keys, keysPressed) << "Quarn took more key events than were pressed";
    EXPECT_EQ(now.buttons, buttonsPressed) << "Quarn took more mouse button events than were made";
    // Counted from the same reading that showed the input as taken, so these frames come after it.
    waitForFrames(now.frames, settleFrameCount());
}

void QuarnOnScreen::tapAndLook(std::initializer_list<uint8_t> keys) {
    // Each key is settled before the next is sent, so a later key acts on what the earlier one
    // brought up.
    for (const uint8_t key : keys) tapAndLook(key);
}

}  // namespace qn::test
