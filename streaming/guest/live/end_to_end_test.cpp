// The whole road of a direct stream: this test hosts (the real host, capturing an X server of its
// own and the sound server's output) and runs the program as a headless guest, which pairs, is
// approved, plays 120 pictures and the sound, sends its controller and leaves.
#include <fcntl.h>
#include <spawn.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <optional>

#include "foundation/paths.h"
#include "streaming/host/live/live_host.h"
#include "testing/media/private_x_server.h"
#include "testing/media/tone_player.h"
#include "testing/media/x_painter.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace qn::host::live {
namespace {

constexpr int kWidth = 640, kHeight = 360;

struct Colour {
    uint8_t red, green, blue;
};
// Top left, top right, bottom left, bottom right.
const Colour kQuadrants[4] = {{220, 40, 40}, {40, 200, 60}, {40, 60, 220}, {240, 240, 240}};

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
    bool drawn() { return test::eventually([this] { return drawn_.load() || failed_.load(); }) && !failed_; }

private:
    void run() {
        test::XPainter painter(0, 0, kWidth, kHeight);
        if (!painter.valid()) {
            failed_ = true;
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
            drawn_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    }
    std::atomic<bool> stop_{false}, drawn_{false}, failed_{false};
    std::thread thread_;
};

// How often the left channel crosses zero per second in the loudest stretch of a 48 kHz stereo
// recording; 0 when it holds no sound.
double crossingsPerSecond(const std::string& raw) {
    std::vector<int16_t> left;
    for (size_t i = 0; i + 3 < raw.size(); i += 4) {
        left.push_back(static_cast<int16_t>(static_cast<uint8_t>(raw[i]) | static_cast<uint8_t>(raw[i + 1]) << 8));
    }
    const size_t window = 4800;  // 100 ms
    size_t best = 0;
    double bestEnergy = 0;
    for (size_t start = 0; start + window <= left.size(); start += window) {
        double energy = 0;
        for (size_t i = start; i < start + window; ++i) energy += std::abs(static_cast<double>(left[i]));
        if (energy > bestEnergy) bestEnergy = energy, best = start;
    }
    if (bestEnergy / window < 1000) return 0;
    int crossings = 0;
    for (size_t i = best + 1; i < best + window; ++i) crossings += (left[i - 1] < 0) != (left[i] < 0);
    return crossings / 0.1;
}

class GuestEndToEnd : public LiveHost {
protected:
    // Hosts; the pairing request is approved from the test's thread, as callbacks must not call
    // back into the host.
    void startHostApproving() {
        HostCallbacks callbacks = recorder.callbacks();
        callbacks.pairRequest = [this](const std::string& id, const std::string&) {
            std::lock_guard<std::mutex> guard(lock_);
            requested_ = id;
        };
        std::string error;
        ASSERT_TRUE(start(callbacks, error)) << error;
    }
    // A guest paired by an earlier test in this process joins without asking.
    void approveWhenAsked() {
        ASSERT_TRUE(test::eventually([&] {
            std::lock_guard<std::mutex> guard(lock_);
            return !requested_.empty() || recorder.count("Player 2 joined.") > 0;
        }));
        std::lock_guard<std::mutex> guard(lock_);
        if (!requested_.empty()) approvePairing(requested_);
    }
    // The program as a headless guest of this host, with its data, sound output and printed lines
    // in a folder of its own.
    std::unique_ptr<Child> startGuest(std::vector<std::string> options) {
        std::vector<std::string> arguments = {QUARN_EXECUTABLE, "--guest",    "--join",
                                              "127.0.0.1",      "--headless", "--log"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return std::make_unique<Child>(
            arguments,
            std::vector<std::string>{"QUARN_DATA_DIR=" + guestData.path(), "SDL_AUDIODRIVER=disk",
                                     "SDL_DISKAUDIOFILE=" + guestData.file("sound.raw")},
            guestData.file("output.txt"));
    }
    std::string printed() {
        std::string text;
        readFile(guestData.file("output.txt"), text);
        return text;
    }

    test::TempDir guestData;
    test::ScopedEnvironment noWayland{"WAYLAND_DISPLAY", std::nullopt};
    test::ScopedEnvironment sessionType{"XDG_SESSION_TYPE", std::nullopt};
    test::PrivateXServer screen{kWidth, kHeight};

private:
    std::mutex lock_;
    std::string requested_;
};

TEST_F(GuestEndToEnd, TheHeadlessGuestPlaysPictureSoundAndPadThenLeaves) {
    ASSERT_TRUE(screen.running()) << screen.why();
    MovingScreen moving;
    ASSERT_TRUE(moving.drawn());
    test::TonePlayer tone(1000);
    ASSERT_TRUE(tone.waitUntilPlaying()) << tone.why();

    startHostApproving();
    const std::string picture = guestData.file("last.png");
    const auto guest = startGuest({"--frames", "120", "--dump-frame", picture});
    ASSERT_TRUE(guest->started());
    approveWhenAsked();
    EXPECT_TRUE(recorder.waitFor("Player 2 joined."));
    EXPECT_TRUE(recorder.waitFor("Virtual Xbox pad ready for Player 2."));
    // The guest has no controller: its reports hold everything released.
    EXPECT_TRUE(test::eventually([&] { return pads->reportCount() > 0; }));
    EXPECT_TRUE(pads->waitFor([](const auto& plugged) {
        return plugged.size() == 1 && plugged.begin()->second == platform::XboxReport{};
    }));

    const std::optional<int> exitCode = guest->wait(std::chrono::seconds(120));
    const std::string said = printed();
    ASSERT_TRUE(exitCode) << said;
    EXPECT_EQ(*exitCode, 0) << said;
    EXPECT_NE(said.find("Playing as Player 2. I flips the picture. Esc leaves."), std::string::npos) << said;
    EXPECT_TRUE(recorder.waitFor("A player left."));  // the stream stop
    // Player 2's pad got the reports, the last one before the stream stop unplugged it.
    const std::vector<std::string> calls = pads->calls();
    const auto plug =
        std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("plug ", 0) == 0; });
    ASSERT_NE(plug, calls.end());
    const std::string serial = plug->substr(5);
    const auto lastReport = std::find(calls.rbegin(), calls.rend(), "report " + serial);
    ASSERT_NE(lastReport, calls.rend());
    EXPECT_NE(std::find(lastReport.base(), calls.end(), "unplug " + serial), calls.end());

    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(picture.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr) << said;
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    for (int q = 0; q < 4; ++q) {
        const int x = (q % 2) * kWidth / 2 + kWidth / 4, y = (q / 2) * kHeight / 2 + kHeight / 4;
        const unsigned char* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
        EXPECT_NEAR(p[0], kQuadrants[q].red, 16) << "quadrant " << q;
        EXPECT_NEAR(p[1], kQuadrants[q].green, 16) << "quadrant " << q;
        EXPECT_NEAR(p[2], kQuadrants[q].blue, 16) << "quadrant " << q;
    }
    stbi_image_free(pixels);

    std::string raw;
    ASSERT_TRUE(readFile(guestData.file("sound.raw"), raw));
    EXPECT_NEAR(crossingsPerSecond(raw), 2000, 200) << raw.size() << " bytes of sound";
}

// Ctrl+C or SIGTERM leaves like the Leave button: the host is told, and a session that played ends
// with 0.
TEST_F(GuestEndToEnd, ATerminationRequestLeavesTheStream) {
    ASSERT_TRUE(screen.running()) << screen.why();
    MovingScreen moving;
    ASSERT_TRUE(moving.drawn());
    startHostApproving();
    const auto guest = startGuest({});
    ASSERT_TRUE(guest->started());
    approveWhenAsked();
    ASSERT_TRUE(recorder.waitFor("Sending the screen at 640x360."));
    guest->terminate();
    const std::optional<int> exitCode = guest->wait(std::chrono::seconds(60));
    ASSERT_TRUE(exitCode) << printed();
    EXPECT_EQ(*exitCode, 0) << printed();
    EXPECT_NE(printed().find("Disconnected.\n"), std::string::npos) << printed();
    EXPECT_TRUE(recorder.waitFor("A player left."));
}

}  // namespace
}  // namespace qn::host::live
