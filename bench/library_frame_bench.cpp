// Frames of the Library tab on a large library: 20,000 games of 40 emulators, each with a cover
// image of its own, drawn headless (an ImGui context without a window or renderer) for
// 300 frames while the grid scrolls down. Prints the median and 99th percentile of the CPU time of
// each frame from NewFrame to Render (no GL), and how many frames rebuilt the tiles although
// nothing had changed.
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ui/headless_imgui.h"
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
            game.romPath = "/media/games/" + std::to_string(i % kEmulators) + "/" + std::to_string(i) + ".iso";
            game.coverImageURLString = covers + "/" + std::to_string(i % kCovers) + ".png";
            game.sortOrder = i;
            store.upsertGame(game);
        }
    });
}

}  // namespace

int main() {
    qn::testing::TempDir data("quarn-frame-bench");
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

    std::vector<double> times;
    int rebuilds = 0;
    float lastScroll = 0.0f;
    for (int i = 0; i < kFrames; ++i) {
        const double builtAt = state.tilesBuiltAt;
        io.MouseWheel = -6.0f;  // scroll down through the grid
        const double start = threadMs();
        frame();
        times.push_back(threadMs() - start);
        if (state.tilesBuiltAt != builtAt) ++rebuilds;
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            if (std::strstr(window->Name, "/grid_") != nullptr) lastScroll = window->Scroll.y;
        }
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double p99 = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    std::printf("%zu games with covers, %zu tiles shown, first frame (builds the tiles) %.2f ms\n", store.games.size(),
                state.tiles.size(), firstMs);
    std::printf("%d frames scrolling the grid down %.0f pixels: median %.3f ms, p99 %.3f ms, worst %.3f ms per frame "
                "(goal: median < 4, p99 < 8)\n",
                kFrames, lastScroll, median, p99, sorted.back());
    std::printf("frames that rebuilt the tiles although nothing changed: %d\n", rebuilds);

    // The tab also rebuilds every 2 seconds to pick up changes made outside the library store; this
    // is what such a frame costs while nothing changed.
    state.tilesBuiltAt -= 3.0;
    io.MouseWheel = 0.0f;
    const double refreshStart = threadMs();
    frame();
    std::printf("a frame with the 2-second refresh of the tiles: %.2f ms\n", threadMs() - refreshStart);
    store.close();
    return 0;
}
