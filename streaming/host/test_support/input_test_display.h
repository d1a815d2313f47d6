#pragma once
// Test support (included by tests only): an X server of the test process's own and a window on
// it that takes the keys and mouse buttons players send. The shared X server of a test run also
// shows other tests' windows, which could take the focus or the pointer; a private one cannot
// change under the test. Every X call of the process goes to it: it is started once per process,
// before the first X connection, and stopped at exit.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_servers.h"

extern char** environ;

namespace qn::host::test {

class PrivateXServer {
public:
    // The one server of this process; running() is false (with why()) when Xvfb could not start.
    static PrivateXServer& instance() {
        static PrivateXServer server;
        return server;
    }

    bool running() const { return pid_ > 0; }
    const std::string& why() const { return why_; }

    ~PrivateXServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

private:
    PrivateXServer() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            why_ = "no pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = qn::test::xServerCommand(1920, 1080, {"-displayfd", "3"});
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        if (error != 0) {
            ::close(ends[0]);
            why_ = "Xvfb could not be started";
            return;
        }
        pid_ = pid;
        // Xvfb writes its display number once it takes connections, or closes the pipe as it ends.
        // It starts in well under a second, but on a starved machine it has taken more than ten: it
        // is waited for while it lives, up to a bound that only catches a hang.
        std::string number;
        pollfd wait{ends[0], POLLIN, 0};
        char c = 0;
        const auto hangs = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < hangs) {
            const int ready = ::poll(&wait, 1, 1000);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) break;
            if (ready == 0) {
                if (::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
                if (pid_ < 0) break;
                continue;
            }
            const ssize_t got = ::read(ends[0], &c, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got != 1 || c == '\n') break;
            number += c;
        }
        ::close(ends[0]);
        if (number.empty()) {
            why_ = "Xvfb did not start";
            if (pid_ > 0) {
                ::kill(pid_, SIGTERM);
                ::waitpid(pid_, nullptr, 0);
            }
            pid_ = -1;
            return;
        }
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        ::unsetenv("XDG_SESSION_TYPE");  // an X desktop, whatever session the tests were started from
    }

    pid_t pid_ = -1;
    std::string why_;
};

// A window covering the screen with the keyboard focus, recording what reaches it as lines such
// as "down a", "up a", "press 5", "release 5", and seeing the pointer move over it.
class InputWindow {
public:
    InputWindow() {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return;
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, DisplayWidth(display_, screen),
                                      DisplayHeight(display_, screen), 0, 0, 0);
        XSelectInput(display_, window_,
                     KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                         StructureNotifyMask);
        XMapRaised(display_, window_);
        XEvent event;
        do {
            XNextEvent(display_, &event);
        } while (event.type != MapNotify);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    ~InputWindow() {
        if (display_ == nullptr) return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    InputWindow(const InputWindow&) = delete;
    InputWindow& operator=(const InputWindow&) = delete;

    bool open() const { return display_ != nullptr; }

    // What arrived, waiting until `count` lines are there or five seconds passed without one.
    std::vector<std::string> events(size_t count) {
        auto quietUntil = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        XEvent event;
        while (lines_.size() < count && nextEvent(event, quietUntil)) {
            if (event.type == KeyPress || event.type == KeyRelease) {
                const KeySym symbol = XLookupKeysym(&event.xkey, 0);
                const char* name = XKeysymToString(symbol);
                lines_.push_back(std::string(event.type == KeyPress ? "down " : "up ") + (name ? name : "?"));
                quietUntil = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            } else if (event.type == ButtonPress || event.type == ButtonRelease) {
                lines_.push_back(std::string(event.type == ButtonPress ? "press " : "release ") +
                                 std::to_string(event.xbutton.button));
                quietUntil = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            }
        }
        return lines_;
    }

    // Waits until the pointer moves to the point, or `quiet` passes without it moving at all;
    // whether it got there.
    bool waitForPointer(int x, int y, std::chrono::milliseconds quiet = std::chrono::seconds(5)) {
        if (pointer() == std::pair<int, int>{x, y}) return true;
        auto quietUntil = std::chrono::steady_clock::now() + quiet;
        XEvent event;
        while (nextEvent(event, quietUntil)) {
            if (event.type != MotionNotify) continue;
            quietUntil = std::chrono::steady_clock::now() + quiet;
            if (event.xmotion.x_root == x && event.xmotion.y_root == y) return true;
        }
        return false;
    }

    // The pointer's place on the screen.
    std::pair<int, int> pointer() {
        Window root, child;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &wx, &wy, &mask);
        return {x, y};
    }

    void warpPointer(int x, int y) {
        XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
        XSync(display_, False);
    }

private:
    // The next event of the window's connection; false when none came before `until`.
    bool nextEvent(XEvent& event, std::chrono::steady_clock::time_point until) {
        while (!XPending(display_)) {
            if (std::chrono::steady_clock::now() >= until) return false;
            pollfd wait{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&wait, 1, 20);
        }
        XNextEvent(display_, &event);
        return true;
    }

    Display* display_ = nullptr;
    Window window_ = 0;
    std::vector<std::string> lines_;
};

}  // namespace qn::host::test
