#pragma once
// The fixture of the end-to-end tests that run the real program and look at it: Quarn started as
// a child on an X server of the test's own (1280 by 800 unless a test asks for another size), with
// its data and printed lines in folders of its own; a window manager around it where a test needs
// one; the screen grabbed, and waited on (60 s at most) until it shows something, each wait leaving
// its picture in the build folder's "artifacts" folder; keys tapped and the mouse clicked through
// XTest, each step waiting for the frames that follow its keys and clicks (the program counts its
// frames and the key and mouse button events it took on its window), never for a time; and the game whose emulator is gone, so that the start-up
// cleanup greets with a message.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/remote_input.h"
#include "platform/screen_capture.h"
#include "testing/media/private_x_server.h"
#include "testing/media/screen_pixels.h"
#include "testing/media/window_counter.h"
#include "testing/quarn_child.h"
#include "testing/temp_dir.h"

namespace qn::test {

class QuarnOnScreen : public ::testing::Test {
protected:
    // Windows virtual-key codes, as the injected keys are named.
    static constexpr uint8_t kBackspace = 8, kEnter = 13, kControl = 17, kAlt = 18, kEscape = 27, kLeft = 37, kUp = 38,
                             kRight = 39, kDown = 40, kF6 = 117, kShift = 0xA0;
    // The main window's background, and the same under the dimming of a modal message.
    static constexpr Rgb kWindowBackground = {23, 23, 26};
    static constexpr Rgb kDimmedBackground = {86, 86, 88};
    // The outline of the item with the keyboard's focus.
    static constexpr Rgb kFocusOutline = {242, 153, 51};

    // `name` begins the names of the data and log folders; the screen is `width` by `height`. A test
    // that runs a quarn in a network namespace of its own asks for a server it can reach from there.
    explicit QuarnOnScreen(const std::string& name, int width = 1280, int height = 800,
                           bool reachable = false);
    // Skips without an X server of the test's own or without XTest.
    void SetUp() override;
    void TearDown() override;

    // "settings.json" for a window over the whole screen, past the first-run checks and with no
    // storefronts; `more` adds entries (", " and then the entries).
    void writeSettings(const std::string& more = "");
    // A window manager (openbox) on the test's screen, which frames and places the windows; skips
    // the test when it is not installed.
    void startWindowManager();
    // A game whose emulator is gone, into the open store: the start-up cleanup removes it and says
    // so in a message.
    void addGameWhoseEmulatorIsGone(int sortOrder = 0);
    // An emulator ("snes", a stand-in program that adds each game it is started with to
    // `playsFile`, a line each) and a game of it for each title ("snes0", ... with a ROM file
    // "roms/snes0.sfc" in the data folder), into the open store.
    void addRecordingEmulator(const std::string& playsFile, const std::vector<std::string>& titles);
    // Quarn on the data folder, printing into the log folder.
    void startQuarn();
    // From now on Quarn starts from a folder without the web sign-in window's helper program beside
    // it, as where WebKitGTK is not installed: the stores' sign-in is the paste-the-code window.
    void withoutWebSignInWindow();
    bool running();
    // What Quarn printed, then its log.
    std::string output() const;

    ScreenPixels grab();
    // Grabs until the screen shows what `shows` looks for, at most 60 s and only while Quarn runs,
    // and keeps the picture (a moment later when it showed, so that the change has settled).
    bool waitFor(const std::function<bool(const ScreenPixels&)>& shows, const std::string& picture);
    // The same until most of the screen (over 30%) is in the colour.
    bool waitFor(Rgb colour, const std::string& picture);
    // Keeps the picture of the screen as it is now.
    void keep(const std::string& picture);

    // One key event through XTest, for Quarn (counted for settle).
    void pressKey(uint8_t key, bool down);
    // One press or release of a mouse button through XTest, for Quarn (counted for settle).
    void pressButton(platform::RemoteButton button, bool down);
    // Down and up with nothing between: quicker than any frame of the program, and one request
    // after the other at the server, however late this process runs (a key held as long as a
    // loaded machine can hold up a process repeats).
    void tap(uint8_t key);
    // Taps a key and waits until the program has taken it and drawn its answer (settle).
    void tapAndLook(uint8_t key);
    void tapAndLook(std::initializer_list<uint8_t> keys);
    // A tap for another program's window: Quarn is not to count it.
    static void tapElsewhere(uint8_t key);
    // Taps the key until the focus is where `there` says (20 taps at most).
    bool pressUntil(uint8_t key, const std::function<bool(const Box&)>& there);
    // A window with a title bar over the main window (which has none).
    static bool showsWindowTitle(const ScreenPixels& s) { return s.find(kTitleBar, 6, 200, 2000, 14, 40).has_value(); }
    static constexpr Rgb kTitleBar = {41, 74, 122};
    // Ends Quarn the orderly way (a termination request) and expects it to exit with 0.
    void endQuarn();

    // What Quarn writes on its window after each frame: the frames drawn, the key events (each
    // press and each release) and the mouse button events (each press and release, each notch of
    // the wheel) it has taken so far; `seen` false while it has written nothing.
    struct Counter {
        uint64_t frames = 0;
        uint64_t keys = 0;
        uint64_t buttons = 0;
        bool seen = false;
    };
    Counter counter();
    // What Quarn's status line shows now ("" for nothing, or before its first frame).
    std::string statusLine();
    // The text Quarn's window shows now, a line for each run of text drawn, with where it stands on
    // the screen (platform/frame_counter.h); none before its first frame.
    struct ShownLine {
        std::string text;
        Box box;
    };
    std::vector<ShownLine> shownLines();
    // The same as one text, a line each.
    std::string shownText();
    // Where `text` stands on the screen as it is now: a line of just that text (a button's
    // caption), else the first line that holds it (within the line, by its share of the letters).
    std::optional<Box> findShown(const std::string& text);
    // Waits (60 s at most, while Quarn runs) until the window's text is as `shows` says; keeps the
    // picture of the screen then.
    bool waitForText(const std::function<bool(const std::string&)>& shows, const std::string& picture);

    // The pointer, as a person moves it: to a point of the screen; a click of the left (or the
    // right) button there; notches of the wheel there (positive away from the user). Each waits for
    // the frames that follow it: a move for settleFrameCount() after the next frame, a press, a release
    // or the wheel until Quarn took it (settle) (a window manager may hold a click up a while, to
    // raise the window first).
    void moveMouse(int left, int top);
    void click(int left, int top, bool right = false);
    // A click of the left button whose release is followed at once by the keys that type `text`
    // (lower-case letters, digits, capitals with Shift, and / . - _ and space), as a person types
    // right after clicking what opens a field; then waits until Quarn took them all (settle). No key
    // twice: SDL takes a key pressed again within 2 ms as the key's own repeat and drops the release
    // before it, and these come quicker than any hand types them.
    void clickThenType(int left, int top, const std::string& text);
    void turnWheel(int left, int top, int notches);
    // Frames enough after the one that took a key for what the key does to be drawn: ImGui moves
    // the focus in the frame after the key, and a window a key opens shows a frame or two later.
    static constexpr uint64_t kSettleFrames = 5;
    // The streaming window ("--guest") draws the frame that takes an event and one after it, then
    // one a second while idle: what the second shows stays until the next event, and waiting for
    // more frames only waits out a second each (about 25 s over a test of a few clicks).
    static constexpr uint64_t kStreamingWindowSettleFrames = 1;
    // The frames a step waits for after its input: kSettleFrames, or the streaming window's.
    uint64_t settleFrameCount() const;
    // Waits (60 s at most, while Quarn runs) until Quarn has taken every key and mouse button event
    // made for it since it started and drawn settleFrameCount() frames after that. A failure of the
    // test when they do not all arrive, or when it took more than were made (a key doubled).
    void settle();
    // Waits (60 s at most, while Quarn runs) until Quarn has drawn `count` frames after `from`.
    bool waitForFrames(uint64_t from, uint64_t count);
    // The frames that follow input that Quarn does not count (a move of the pointer):
    // settleFrameCount() after the next one.
    void settleFrames();

    // Quarn's window, as the window manager and the X server place it: the inside and the frame
    // around it, on the screen. Empty (width 0) while there is none.
    struct WindowPlace {
        int x = 0, y = 0, width = 0, height = 0;
        int frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
    };
    WindowPlace quarnWindow();
    // How many windows named "Quarn" are shown (Quarn's own, and message boxes of any quarn).
    int quarnWindowsShown();
    // Waits (60 s at most) until Quarn's window is mapped and framed as the window manager frames it.
    WindowPlace waitForQuarnWindow();
    // Waits (60 s at most, while Quarn runs) until the window's place is as `wanted` says and has
    // held over a few frames; gives the place it has then.
    WindowPlace waitForPlace(const std::function<bool(const WindowPlace&)>& wanted);
    // As the window manager's title bar buttons do: maximises or restores Quarn's window, or
    // minimises it.
    void setMaximised(bool maximised);
    void minimise();
    // The outline around the item that has the keyboard's focus, on the screen as it is now; none
    // when no focus shows.
    std::optional<Box> focus();
    // What the clipboard holds now ("" for nothing), asked of its owner as any program asks.
    std::string clipboardText();
    static std::string askClipboard();

    const int screenWidth;
    const int screenHeight;
    const bool reachableFromOtherNetworks;
    PrivateXServer x{screenWidth, screenHeight, reachableFromOtherNetworks};
    std::unique_ptr<platform::ScreenCapture> capture;
    TempDir data;
    TempDir logs;
    TempDir programFolder{"quarn-program"};
    // More of Quarn's environment ("NAME=value"), in place of the test's own of those names.
    std::vector<std::string> environment;
    // Names of the test's own environment that Quarn does not get at all.
    std::vector<std::string> withoutEnvironment;
    std::string program = QUARN_EXECUTABLE;
    // What Quarn is started with (such as "--guest" for the streaming window).
    std::vector<std::string> arguments;
    QuarnChild quarn;
    ScreenPixels last;
    pid_t windowManager = -1;

private:
    // The connection the counter is read through, and the window it is read from.
    void* counterDisplay = nullptr;
    unsigned long counterWindow = 0;
    std::unique_ptr<WindowCounter> frameCounter;
    uint64_t keysPressed = 0;  // key events pressed for this start of Quarn
    uint64_t buttonsPressed = 0;  // mouse button events (and wheel notches) made for it
};

}  // namespace qn::test
