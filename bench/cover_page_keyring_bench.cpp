// Frames of the Cover Art and Metadata page where no keyring can be reached, as in a session
// without a session bus (ssh -X, a bare startx, some kiosk set-ups): each attempt to find the
// keyring makes GLib start the missing dbus-launch and wait for it. The page is drawn headless (an
// ImGui context without a window or renderer) at 60 frames a second, with the UI-thread tasks run
// before each frame as the frame loop runs them; times are wall-clock, from the tasks to Render,
// since a frame that waits on another program spends no CPU meanwhile.
//
// The floor, in the same run: the Library tab's All page over the same library, each page timed
// from the frame that opens it. Goals, over 5 seconds of each (the page's read of the stored logins
// and its look at the keyring happen during them): the page's 99th percentile within one frame
// (16.7 ms) of the floor's, p99 / (floor's p99 + 16.7 ms) at most 1; and no frame of it a tenth of
// a second past the floor's worst, worst / (floor's worst + 100 ms) at most 1 (a wait on the keyring
// lasts from a tenth of a second to seconds; a busy machine alone holds a frame up a few dozen ms).
//
// --quick: one second of each, no goal.
#include <imgui.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/test_support/headless_imgui.h"
#include <nlohmann/json.hpp>

#include "app/ui/theme.h"
#include "bench/goals.h"
#include "bench/timing.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/task_queue.h"
#include "foundation/text.h"
#include "library/model/store.h"
#include "library/ui/library_state.h"
#include "library/ui/library_tab.h"
#include "testing/temp_dir.h"

namespace {

using qn::bench::millisecondsSince;

constexpr double kFrameMs = 1000.0 / 60.0;
constexpr double kWorstSlackMs = 100.0;

// The main page around the tab, as the frame loop draws it.
void drawPage() {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("Quarn", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::BeginChild("TabBody", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_NavFlattened);
    qn::drawLibraryTab();
    ImGui::EndChild();
    ImGui::End();
}

// Frames at 60 a second for `seconds`; the wall-clock time of each, the UI-thread tasks included.
std::vector<double> runFrames(qn::ui::HeadlessImGui& imgui, double seconds) {
    std::vector<double> times;
    const int count = static_cast<int>(seconds * 60.0);
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        qn::ui::runMainThreadTasks();
        imgui.frame(drawPage);
        times.push_back(millisecondsSince(start));
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
    }
    return times;
}

// A session without a session bus, as over ssh -X: no bus address, no bus in the runtime folder,
// a display (so GLib tries to start a bus for it) and no dbus-launch on the path (the machine's
// own path without the folders that hold one: one that is there would start a bus).
void leaveTheSessionBus(const std::string& runtime) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (std::getenv("DISPLAY") == nullptr) setenv("DISPLAY", ":97", 1);
    const char* path = std::getenv("PATH");
    std::vector<std::string> kept;
    for (const std::string& folder : qn::split(path != nullptr ? path : "/usr/bin:/bin", ':', false)) {
        if (access((folder + "/dbus-launch").c_str(), X_OK) != 0) kept.push_back(folder);
    }
    setenv("PATH", qn::join(kept, ":").c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = qn::bench::quickRun(argc, argv);
    qn::test::TempDir data("quarn-cover-keyring-bench");
    qn::test::TempDir runtime("quarn-cover-keyring-runtime");
    leaveTheSessionBus(runtime.path());
    setenv("QUARN_DATA_DIR", data.path().c_str(), 1);
    qn::Settings::instance().set("FirstRun.ChecksShown", true);

    qn::Store& store = qn::Store::instance();
    std::string error;
    if (!store.open(data.file("GameLibrary.db"), error)) {
        std::fprintf(stderr, "cannot open the store: %s\n", error.c_str());
        return 1;
    }
    store.batch([&] {
        qn::Emulator emulator;
        emulator.id = "snes";
        emulator.name = "Super Nintendo";
        store.upsertEmulator(emulator);
        for (int i = 0; i < 200; ++i) {
            qn::Game game;
            game.id = "game-" + std::to_string(i);
            game.title = "Game " + std::to_string(i);
            game.emulatorIDString = "snes";
            game.romPath = "/home/user/games/" + std::to_string(i) + ".sfc";
            game.sortOrder = i;
            store.upsertGame(game);
        }
    });

    qn::ui::HeadlessImGui imgui;
    ImGui::GetIO().DisplaySize = ImVec2(1320.0f, 840.0f);
    qn::ui::applyTheme(1.0f);
    const double seconds = quick ? 1.0 : 5.0;

    // Both pages are timed from the frame that opens them, as a click on the sidebar opens them.
    qn::openLibrarySection(qn::Section::Recent);
    runFrames(imgui, 0.2);  // the tab's first frames, which no page opened later repeats
    qn::openLibrarySection(qn::Section::All);
    const qn::bench::FrameFigures floor = qn::bench::frameFigures(runFrames(imgui, seconds));

    qn::openLibrarySection(qn::Section::CoverArt);
    const qn::bench::FrameFigures page = qn::bench::frameFigures(runFrames(imgui, seconds));

    qn::bench::Goals goals(quick);
    std::printf("no keyring reachable (no session bus, no dbus-launch), %.0f s of frames at 60 a second each\n",
                seconds);
    std::printf("Cover Art and Metadata page: median %.2f ms, p99 %.2f ms, worst %.2f ms\n", page.median, page.p99,
                page.worst);
    std::printf("All page (floor):            median %.2f ms, p99 %.2f ms, worst %.2f ms\n", floor.median, floor.p99,
                floor.worst);
    const double p99Ratio = page.p99 / (floor.p99 + kFrameMs);
    std::printf("goal: the page's p99 within one frame of the floor's: p99 / (floor's p99 + %.1f ms) = %.2f (at "
                "most 1): %s\n",
                kFrameMs, p99Ratio, goals.check(p99Ratio <= 1.0, "cover page p99 without a keyring"));
    const double worstRatio = page.worst / (floor.worst + kWorstSlackMs);
    std::printf("goal: no frame of the page a tenth of a second past the floor's worst: worst / (floor's worst + "
                "%.0f ms) = %.2f (at most 1): %s\n",
                kWorstSlackMs, worstRatio, goals.check(worstRatio <= 1.0, "cover page worst frame without a keyring"));
    store.close();
    return goals.finish();
}
