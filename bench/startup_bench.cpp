// Start-up figures: the real program started on an X server of the bench's own (Xvfb), with an empty
// library and with 20,000 games, timed from the start of the process by what the screen shows:
// - the window: the first drawn frame (the selected tab's accent colour on the screen);
// - the tiles: the covers' placeholder boxes in the grid (the games have no cover images).
// The floor is the empty library's window, measured in the same run; the goals: the window with
// 20,000 games at most 1.2x the floor, the tiles at most 300 ms after the window. --quick: one
// start of each with 500 games, no goal; a window or tiles that never show still fail it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/goals.h"
#include "bench/timing.h"
#include "foundation/paths.h"
#include "library/model/store.h"
#include "testing/media/private_x_server.h"
#include "testing/quarn_child.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;

void writeLibrary(const std::string& folder, int games) {
    qn::createDirectories(folder);
    qn::test::writeTestFile(folder + "/settings.json",
                            R"({"FirstRun.ChecksShown": true, "Window.Placement": [0, 0, 1320, 840, 0]})");
    qn::Store store;
    std::string error;
    if (!store.open(folder + "/GameLibrary.db", error)) {
        std::fprintf(stderr, "cannot open the library: %s\n", error.c_str());
        std::exit(1);
    }
    const char* const words[] = {"Super", "Final", "Legend", "Mega", "Clock", "Crash", "Street", "Metal", "Dark",
                                 "Star", "Dragon", "Quest", "Fighter", "Souls", "Wars", "Hearts", "Tower", "Hill"};
    qn::StoreLock lock(store.mutex);
    store.batch([&] {
        for (int e = 0; e < 40 && games > 0; ++e) {
            qn::Emulator emulator;
            emulator.id = "EMU-" + std::to_string(e);
            emulator.name = "Emulator " + std::to_string(e);
            store.upsertEmulator(emulator);
        }
        for (int i = 0; i < games; ++i) {
            qn::Game game;
            game.id = "game-" + std::to_string(i);
            game.title = std::string(words[i % 18]) + " " + words[(i / 18) % 18] + " " + std::to_string(i % 97);
            game.emulatorIDString = i % 25 == 0 ? "" : "EMU-" + std::to_string(i % 40);
            game.romPath = "/home/user/games/" + std::to_string(i % 40) + "/" + std::to_string(i) + ".iso";
            game.sortOrder = i;
            game.dateAdded = 1.7e9 + i;
            store.upsertGame(game);
        }
    });
    store.close();
}

// Pixels of a rectangle of the screen, 4 bytes each (blue, green, red, unused).
class Screen {
public:
    Screen() : connection_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~Screen() { xcb_disconnect(connection_); }
    bool valid() const { return xcb_connection_has_error(connection_) == 0; }

    // How many pixels of the rectangle are within 6 of the colour in every channel.
    int count(int x, int y, int w, int h, int red, int green, int blue) {
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h), ~0u),
            nullptr);
        if (image == nullptr) return 0;
        const uint8_t* p = xcb_get_image_data(image);
        const int length = xcb_get_image_data_length(image);
        int found = 0;
        for (int i = 0; i + 3 < length; i += 4) {
            if (std::abs(p[i + 2] - red) <= 6 && std::abs(p[i + 1] - green) <= 6 && std::abs(p[i] - blue) <= 6) ++found;
        }
        free(image);
        return found;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

pid_t start(const std::string& data, const std::string& log) {
    return qn::test::startQuarn({"QUARN_DATA_DIR=" + data}, log).pid;
}

struct Times {
    double window = -1;  // ms from the start of the process
    double tiles = -1;
};

// One start: watches the screen every few milliseconds until the tiles are there (or 30 s passed).
Times measure(Screen& screen, const std::string& data, bool expectTiles, const std::string& log) {
    const auto begin = Clock::now();
    const pid_t pid = start(data, log);
    Times times;
    while (pid > 0 && qn::bench::millisecondsSince(begin) < 30000) {
        const double now = qn::bench::millisecondsSince(begin);
        // The selected "Library" tab (the accent colour at 80 %), in the rows at the top left.
        if (times.window < 0 && screen.count(0, 0, 400, 70, 198, 127, 46) > 200) times.window = now;
        // Placeholder boxes of the first rows of covers, right of the sidebar.
        if (times.window >= 0 && screen.count(300, 150, 800, 300, 48, 44, 42) > 5000) {
            times.tiles = now;
            break;
        }
        if (times.window >= 0 && !expectTiles) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = qn::bench::quickRun(argc, argv);
    const int runs = quick ? 1 : kRuns;
    qn::test::PrivateXServer x(1600, 1000);
    if (!x.running()) {
        std::fprintf(stderr, "no X server: %s\n", x.why().c_str());
        return 1;
    }
    Screen screen;
    if (!screen.valid()) {
        std::fprintf(stderr, "cannot reach the X server\n");
        return 1;
    }
    qn::test::TempDir dir("quarn-startup-bench");
    const std::string empty = dir.file("empty");
    const std::string large = dir.file("large");
    writeLibrary(empty, 0);
    writeLibrary(large, quick ? 500 : 20000);

    std::vector<double> emptyWindow, largeWindow, largeTiles;
    if (!quick) measure(screen, empty, false, dir.file("warm.log"));  // the first start fills the disk caches
    for (int run = 0; run < runs; ++run) {
        const Times e = measure(screen, empty, false, dir.file("empty.log"));
        const Times l = measure(screen, large, true, dir.file("large.log"));
        if (e.window < 0 || l.window < 0 || l.tiles < 0) {
            std::fprintf(stderr, "run %d: the window or the tiles never showed (%.0f, %.0f, %.0f ms)\n", run, e.window,
                         l.window, l.tiles);
            return 1;
        }
        emptyWindow.push_back(e.window);
        largeWindow.push_back(l.window);
        largeTiles.push_back(l.tiles - l.window);
    }
    const double floor = qn::bench::median(emptyWindow);
    const double window = qn::bench::median(largeWindow);
    const double tiles = qn::bench::median(largeTiles);
    qn::bench::Goals goals(quick);
    std::printf("start-up, median of %d runs each\n", runs);
    std::printf("floor: window with an empty library       %8.1f ms\n", floor);
    std::printf("window with 20,000 games                  %8.1f ms  (%.2fx the floor; goal <= 1.2x: %s)\n", window,
                window / floor, goals.check(window / floor <= 1.2, "window with 20,000 games"));
    std::printf("tiles after the window, 20,000 games      %8.1f ms  (%.2fx the 300 ms goal: %s)\n", tiles,
                tiles / 300.0, goals.check(tiles <= 300.0, "tiles after the window"));
    return goals.finish();
}
