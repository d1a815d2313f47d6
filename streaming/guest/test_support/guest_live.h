#pragma once
// What the tests of the program as a guest share: the program started as a child process with its
// data, sound output and printed lines in a folder of its own, an X server of the test's own that
// shows four coloured quadrants with a corner that keeps changing (so the host has pictures to
// send at its full rate) or changes all over as a game's does, and a fixture that hosts in the test
// process.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/guarded.h"
#include "foundation/paths.h"
#include "streaming/host/live/live_host.h"
#include "testing/changes.h"
#include "testing/media/private_x_server.h"
#include "testing/media/x_painter.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace qn::host::live {

inline constexpr int kWidth = 640, kHeight = 360;

struct Colour {
    uint8_t red, green, blue;
};
// Top left, top right, bottom left, bottom right.
inline constexpr Colour kQuadrants[4] = {{220, 40, 40}, {40, 200, 60}, {40, 60, 220}, {240, 240, 240}};

// The program as a child process, with its output in a file; the exit code once it ended.
class Child {
public:
    Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
          const std::string& outputPath) {
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env = environment;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);  // the named ones come first and win
        std::vector<char*> envp;
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid_ > 0 && !exitCode_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    void terminate() { kill(pid_, SIGTERM); }
    // The exit code, once the child ended within the time; nothing otherwise.
    std::optional<int> wait(std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!exitCode_ && std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return exitCode_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

// Draws the quadrants and keeps a small square in a corner changing, so the host has pictures to
// send at its full rate.
class MovingScreen {
public:
    MovingScreen() : thread_([this] { run(); }) {}
    ~MovingScreen() {
        stop_ = true;
        thread_.join();
    }
    bool drawn() { return drawnOrFailed_.waitUntil([this] { return drawn_.load() || failed_.load(); }) && !failed_; }

private:
    void run() {
        test::XPainter painter(0, 0, kWidth, kHeight);
        if (!painter.valid()) {
            failed_ = true;
            drawnOrFailed_.changed();
            return;
        }
        for (int frame = 0; !stop_; ++frame) {
            for (int q = 0; q < 4; ++q) {
                const test::XPainter::Rectangle r{(q % 2) * kWidth / 2, (q / 2) * kHeight / 2, kWidth / 2, kHeight / 2};
                painter.fillRectangles({r}, kQuadrants[q].red, kQuadrants[q].green, kQuadrants[q].blue);
            }
            const uint8_t shade = frame % 2 ? 255 : 0;
            painter.fillRectangles({{0, 0, 16, 16}}, shade, shade, shade);
            painter.present();
            painter.sync();
            if (!drawn_.exchange(true)) drawnOrFailed_.changed();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    }
    std::atomic<bool> stop_{false}, drawn_{false}, failed_{false};
    test::Changes drawnOrFailed_;
    std::thread thread_;
};

// A screen that changes all over 60 times a second, as a game's does, so the encoder spends the
// whole rate on it.
class BusyScreen {
public:
    explicit BusyScreen(int width = kWidth, int height = kHeight)
        : width_(width), height_(height), thread_([this] { run(); }) {}
    ~BusyScreen() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        test::XPainter painter(0, 0, width_, height_);
        std::mt19937 random(3);
        const auto width = static_cast<unsigned>(width_), height = static_cast<unsigned>(height_);
        for (int frame = 0; !stop_ && painter.valid(); ++frame) {
            for (int colour = 0; colour < 12; ++colour) {
                std::vector<test::XPainter::Rectangle> pieces;
                for (int i = 0; i < 30; ++i) {
                    pieces.push_back({static_cast<int>(random() % width), static_cast<int>(random() % height),
                                      4 + static_cast<int>(random() % 40), 4 + static_cast<int>(random() % 40)});
                }
                painter.fillRectangles(pieces, static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                                       static_cast<uint8_t>(random()));
            }
            painter.present();
            painter.sync();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    }
    const int width_, height_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The quadrants of a PNG the guest wrote are the screen's colours (within the codec's error).
inline void expectQuadrants(const std::string& png) {
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr) << png;
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    for (int q = 0; q < 4 && width == kWidth && height == kHeight; ++q) {
        const int x = (q % 2) * kWidth / 2 + kWidth / 4, y = (q / 2) * kHeight / 2 + kHeight / 4;
        const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
        EXPECT_NEAR(p[0], kQuadrants[q].red, 16) << "quadrant " << q;
        EXPECT_NEAR(p[1], kQuadrants[q].green, 16) << "quadrant " << q;
        EXPECT_NEAR(p[2], kQuadrants[q].blue, 16) << "quadrant " << q;
    }
    stbi_image_free(pixels);
}

class LiveGuest : public LiveHost {
protected:
    LiveGuest() = default;
    // With a screen of another size: a player's full-HD desktop, say.
    LiveGuest(int width, int height) : screen{width, height, true} {}

    // The program as a headless guest joining `joinText`, with its data, sound output and printed
    // lines in a folder of its own; `environment` comes first and wins.
    std::unique_ptr<Child> startProgram(const std::string& joinText, std::vector<std::string> options,
                                        std::vector<std::string> environment = {}) {
        std::vector<std::string> arguments = launcher;
        arguments.insert(arguments.end(), {QUARN_EXECUTABLE, "--guest", "--join", joinText, "--headless", "--log"});
        arguments.insert(arguments.end(), options.begin(), options.end());
        environment.push_back("QUARN_DATA_DIR=" + guestData.path());
        environment.push_back("SDL_AUDIODRIVER=disk");
        environment.push_back("SDL_DISKAUDIOFILE=" + guestData.file("sound.raw"));
        return std::make_unique<Child>(arguments, environment, guestData.file("output.txt"));
    }
    std::string printed() {
        std::string text;
        readFile(guestData.file("output.txt"), text);
        return text;
    }
    // Hosts, noting the device id of the pairing request so that the test's thread can answer it
    // (callbacks must not call back into the host).
    void startHostNotingPairRequest() {
        HostCallbacks callbacks = recorder.callbacks();
        callbacks.pairRequest = [this](const std::string& id, const std::string&) { *pairRequested_.lock() = id; };
        std::string error;
        ASSERT_TRUE(start(callbacks, error)) << error;
    }
    // The device id of the pairing request the host heard; empty before one.
    std::string pairRequested() { return *pairRequested_.lock(); }

    // What the program is started through (its path and arguments), or nothing: a guest on
    // another machine of the network is started through nsenter.
    std::vector<std::string> launcher;
    test::TempDir guestData;
    test::ScopedEnvironment noWayland{"WAYLAND_DISPLAY", std::nullopt};
    test::ScopedEnvironment sessionType{"XDG_SESSION_TYPE", std::nullopt};
    // A number of its own, not the lowest free one: the LAN tests host from a network namespace of
    // their own, which reaches the server only through its file in /tmp/.X11-unix, and a server of
    // another namespace that took the same lowest number replaces that file (the host then captured
    // a screen that was not the test's).
    test::PrivateXServer screen{kWidth, kHeight, true};

private:
    Guarded<std::string> pairRequested_;
};

}  // namespace qn::host::live
