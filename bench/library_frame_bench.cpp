// Frames of the Library tab on a large library: 20,000 games of 40 emulators, each with a cover
// image of its own, drawn headless (an ImGui context without a window or renderer) for
// 300 frames while the grid scrolls down. Prints the median and 99th percentile of the CPU time of
// each frame from NewFrame to Render (no GL), at 60 frames a second, and how many frames rebuilt the
// tiles although nothing had changed.
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ui/headless_imgui.h"
#include "covers/console_choices.h"
#include "covers/ui/cover_art_panel.h"
#include "covers/ui/cover_popups.h"
#include "app/ui/theme.h"
#include "app/ui/window_state.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "library/model/store.h"
#include "library/ui/library_state.h"
#include "library/ui/library_tab.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kGames = 20000;
constexpr int kEmulators = 40;
constexpr int kCovers = kGames;  // every game its own cover image
constexpr int kFrames = 300;

double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void writeCovers(const std::string& folder) {
    qn::createDirectories(folder);
    std::vector<unsigned char> pixels(90 * 128 * 3);
    for (int c = 0; c < kCovers; ++c) {
        std::fill(pixels.begin(), pixels.end(), static_cast<unsigned char>(40 + c % 200));
        const std::string path = folder + "/" + std::to_string(c) + ".png";
        stbi_write_png(path.c_str(), 90, 128, 3, pixels.data(), 90 * 3);
    }
}

void fill(qn::Store& store, const std::string& covers) {
    const char* const words[] = {"Super", "Final", "Legend", "Mega", "Clock", "Crash", "Street", "Metal", "Dark",
                                 "Star", "Dragon", "Quest", "Fighter", "Souls", "Wars", "Hearts", "Tower", "Hill"};
    store.batch([&] {
        for (int e = 0; e < kEmulators; ++e) {
            qn::Emulator emulator;
            emulator.id = "EMU-" + std::to_string(e);
            emulator.name = "Emulator " + std::to_string(e);
            emulator.coverAspectRatioRaw = e % 4 == 0 ? "3:4" : "2:3";
            store.upsertEmulator(emulator);
        }
        for (int i = 0; i < kGames; ++i) {
            qn::Game game;
            game.id = "game-" + std::to_string(i);
            game.title = std::string(words[i % 18]) + " " + words[(i / 18) % 18] + " " + std::to_string(i % 97);
            game.emulatorIDString = i % 25 == 0 ? "" : "EMU-" + std::to_string(i % kEmulators);
            game.romPath = "/home/user/games/" + std::to_string(i % kEmulators) + "/" + std::to_string(i) + ".iso";
            game.coverImageURLString = covers + "/" + std::to_string(i % kCovers) + ".png";
            game.sortOrder = i;
            store.upsertGame(game);
        }
    });
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The Cover Art and Metadata page with the console chooser open over 200 queued choices, against
// the plain Library tab in the same run: the page reads the providers' keys at most once a second
// and the chooser copies the queue every frame, and neither may make a frame much dearer than the
// grid's. Frames at 60 a second for 5 seconds each, so the page's once-a-second look happens too.
void coverPageRun(qn::ui::HeadlessImGui& imgui, const std::string& covers) {
    constexpr int kChoices = 200;
    constexpr int kRunFrames = 300;
    auto run = [&](bool coverPage) {
        std::vector<double> times;
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < kRunFrames; ++i) {
            const double start = threadMs();
            imgui.frame([coverPage] {
                ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
                ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
                ImGui::Begin("Quarn", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
                ImGui::BeginChild("TabBody", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_NavFlattened);
                qn::drawLibraryTab();
                ImGui::EndChild();
                ImGui::End();
                if (coverPage) qn::drawCoverPopups();
            });
            times.push_back(threadMs() - start);
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
        return median(times);
    };

    qn::openLibrarySection(qn::Section::All);
    run(false);  // settles the section
    const double plain = run(false);

    for (int i = 0; i < kChoices; ++i) {
        const std::string id = "game-" + std::to_string(i);
        qn::covers::ConsoleChoice choice{id, "Game " + std::to_string(i), "game " + std::to_string(i), {}};
        for (int c = 0; c < 3; ++c) {
            choice.candidates.push_back({"screenscraper", i * 3 + c, 4 + c, "System " + std::to_string(4 + c),
                                         "Game " + std::to_string(i),
                                         covers + "/" + std::to_string(i * 3 + c) + ".png", "us"});
        }
        qn::covers::queueConsoleChoice(choice);
    }
    qn::openLibrarySection(qn::Section::CoverArt);
    run(true);  // the page's first frames fill its fields and measure its cards
    qn::coverPanelState().chooser.open = true;
    const double page = run(true);
    std::printf("Cover Art and Metadata page with the chooser open over %d choices: median %.3f ms per frame; "
                "plain Library tab in the same run: median %.3f ms; ratio %.2fx (goal: at most 1.2x)%s\n",
                kChoices, page, plain, page / plain, page / plain <= 1.2 ? "" : " -- goal missed");
}

}  // namespace

int main() {
    qn::test::TempDir data("quarn-frame-bench");
    setenv("QUARN_DATA_DIR", data.path().c_str(), 1);
    qn::Settings::instance().set("Library.CoverWidth", 150.0);
    qn::Settings::instance().set("FirstRun.ChecksShown", true);
    const std::string covers = data.file("covers-in-library");
    writeCovers(covers);
    qn::Store& store = qn::Store::instance();
    std::string error;
    if (!store.open(data.file("GameLibrary.db"), error)) {
        std::fprintf(stderr, "cannot open the store: %s\n", error.c_str());
        return 1;
    }
    fill(store, covers);

    qn::ui::HeadlessImGui imgui;
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1320.0f, 840.0f);
    qn::ui::applyTheme(1.0f);
    qn::LibraryState& state = qn::libraryState();

    // The main window's page around the tab, as the frame loop draws it.
    auto frame = [&] {
        imgui.frame([] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("Quarn", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImGui::BeginChild("TabBody", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_NavFlattened);
            qn::drawLibraryTab();
            ImGui::EndChild();
            ImGui::End();
        });
    };

    // Warm-up: the first frame builds the tiles; the pointer then rests over the grid.
    const double firstStart = threadMs();
    frame();
    const double firstMs = threadMs() - firstStart;
    io.MousePos = ImVec2(800.0f, 500.0f);
    for (int i = 0; i < 10; ++i) frame();

    // The frames come at 60 a second, so the tab's look for outside changes every 2 seconds happens
    // during the run too.
    std::vector<double> times;
    float lastScroll = 0.0f;
    const unsigned long long rebuildsBefore = qn::libraryTileRebuilds();
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
        io.MouseWheel = -6.0f;  // scroll down through the grid
        const double start = threadMs();
        frame();
        times.push_back(threadMs() - start);
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            if (std::strstr(window->Name, "/grid_") != nullptr) lastScroll = window->Scroll.y;
        }
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
    }
    const unsigned long long rebuilds = qn::libraryTileRebuilds() - rebuildsBefore;
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double p99 = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    std::printf("%zu games with covers, %zu tiles shown, first frame (builds the tiles) %.2f ms\n", store.games.size(),
                state.tiles.size(), firstMs);
    std::printf("%d frames scrolling the grid down %.0f pixels: median %.3f ms, p99 %.3f ms, worst %.3f ms per frame "
                "(goal: median < 4, p99 < 8)\n",
                kFrames, lastScroll, median, p99, sorted.back());
    std::printf("frames over 8 ms: %ld\n", std::count_if(times.begin(), times.end(), [](double t) { return t > 8.0; }));
    std::printf("frames that rebuilt the tiles although nothing changed: %llu\n",
                rebuilds);

    // What a frame costs when something did change: a collection edited outside the tab is picked
    // up by the next look for outside changes.
    qn::Settings::instance().set("LibraryCollections.Items", nlohmann::json::array({{{"id", "c"}, {"name", "C"}}}));
    state.tilesBuiltAt -= 3.0;
    io.MouseWheel = 0.0f;
    const double refreshStart = threadMs();
    frame();
    std::printf("a frame that rebuilds the tiles after an outside change: %.2f ms (rebuilt: %s)\n",
                threadMs() - refreshStart, qn::libraryTileRebuilds() > rebuildsBefore + rebuilds ? "yes" : "no");

    coverPageRun(imgui, covers);
    store.close();
    return 0;
}
