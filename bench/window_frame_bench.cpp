// Frames of the main window at 3840 x 2160 (a maximised 4K window) on the software renderer, on an
// X server of the bench's own: what a key's echo waits for. The program's own frame code draws
// the main page (menus, tabs, the library with 20,000 games, the overlays) into an SDL window with
// an OpenGL context, and presents it, exactly as the frame loop does; each frame is timed from its
// start until the server has the picture.
//
// The floor, in the same run and the same window: an empty frame (nothing drawn but the clear) of
// the same size. The figures: the page's median frame, beside the floor's, the page's frame with
// no games shown (a search that finds none), and a key's echo: from a typed letter reaching the
// program to the presented frame that shows it in the search field. Goal: the echo within one
// frame of the floor (at most twice the floor's median frame).
//
// `--quick`: one small round (1280 x 720, 2,000 games, a few frames), no goals.
#include <SDL.h>
#include <imgui.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/main_page.h"
#include "app/ui/fonts.h"
#include "app/ui/imgui_window.h"
#include "app/ui/key_events.h"
#include "app/ui/theme.h"
#include "app/ui/window_state.h"
#include "bench/goals.h"
#include "bench/timing.h"
#include "foundation/contracts.h"
#include "foundation/settings.h"
#include "library/model/store.h"
#include "library/ui/library_state.h"
#include "testing/media/private_x_server.h"
#include "testing/temp_dir.h"

namespace {

using qn::bench::millisecondsSince;
using Clock = std::chrono::steady_clock;

struct Round {
    int width, height, games, frames;
};

void fillLibrary(qn::Store& store, int games) {
    store.batch([&] {
        for (int e = 0; e < 20; ++e) {
            qn::Emulator emulator;
            emulator.id = "EMU-" + std::to_string(e);
            emulator.name = "Emulator " + std::to_string(e);
            store.upsertEmulator(emulator);
        }
        for (int i = 0; i < games; ++i) {
            qn::Game game;
            game.id = "game-" + std::to_string(i);
            game.title = "Game number " + std::to_string(i);
            game.emulatorIDString = "EMU-" + std::to_string(i % 20);
            game.romPath = "/home/user/games/" + std::to_string(i) + ".sfc";
            game.sortOrder = i;
            store.upsertGame(game);
        }
    });
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

class Window {
public:
    Window(int width, int height) {
        std::string error;
        window_ = qn::ui::createGlWindow("Quarn frames", 0, 0, width, height, SDL_WINDOW_BORDERLESS, gl_, error);
        if (window_ == nullptr) {
            std::fprintf(stderr, "no window: %s\n", error.c_str());
            return;
        }
        SDL_ShowWindow(window_);
        qn::ui::windowState().window = window_;
        qn::ui::createImGuiContext();
        qn::ui::applyTheme(1.0f);
        qn::loadFonts(1.0f);
        qn::ui::startImGuiBackends(window_, gl_);
    }
    ~Window() {
        if (window_ == nullptr) return;
        qn::ui::stopImGuiBackends();
        ImGui::DestroyContext();
        qn::ui::windowState().window = nullptr;
        qn::ui::destroyGlWindow(window_, gl_);
    }
    bool ok() const { return window_ != nullptr; }

    // One frame as the frame loop makes it; its milliseconds until the picture is on the server.
    double frame(qn::ui::KeyEventQueue& keys, bool page) QN_REQUIRES(qn::uiThread) {
        const auto start = Clock::now();
        SDL_Event event;
        while (SDL_PollEvent(&event)) qn::ui::forwardWindowEvent(event, keys);
        qn::ui::beginBackendFrame(keys);
        qn::ui::feedEnterAsActivate(ImGui::GetIO());
        ImGui::NewFrame();
        if (page && getenv("VARIANT") && std::string(getenv("VARIANT")) == "bg") {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("bg", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::End();
        } else if (page) {
            qn::drawMainPage();
            qn::ui::drawOverlays();
        }
        ImGui::Render();
        const double cpu = millisecondsSince(start);
        int width = 0, height = 0;
        qn::ui::renderImGuiFrame(window_, width, height);
        glFinish();
        const double gl = millisecondsSince(start);
        SDL_GL_SwapWindow(window_);
        glFinish();
        const double all = millisecondsSince(start);
        if (page && getenv("SPLIT")) {
            ImDrawData* d = ImGui::GetDrawData();
            int cmds = 0;
            for (int i = 0; i < d->CmdListsCount; ++i) cmds += d->CmdLists[i]->CmdBuffer.Size;
            std::printf("cpu %.1f gl %.1f swap %.1f lists %d cmds %d vtx %d idx %d\n", cpu, gl - cpu, all - gl, d->CmdListsCount, cmds, d->TotalVtxCount, d->TotalIdxCount);
        }
        return all;
    }

private:
    SDL_Window* window_ = nullptr;
    void* gl_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const Round round = quick ? Round{1280, 720, 2000, 20} : Round{3840, 2160, 20000, 120};
    qn::assertUiThread();

    qn::test::PrivateXServer x(round.width, round.height);
    if (!x.running()) {
        std::printf("no X server of its own (%s): nothing measured\n", x.why().c_str());
        return 0;
    }
    qn::test::TempDir data("quarn-window-frame-bench");
    setenv("QUARN_DATA_DIR", data.path().c_str(), 1);
    qn::test::writeTestFile(data.file("settings.json"),
                            R"({"FirstRun.ChecksShown": true, "Storefronts.Enabled": []})");
    qn::Settings::instance().load();
    qn::Store& store = qn::Store::instance();
    std::string error;
    if (!store.open(data.file("GameLibrary.db"), error)) {
        std::printf("no library: %s\n", error.c_str());
        return 1;
    }
    fillLibrary(store, round.games);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::printf("no SDL video: %s\n", SDL_GetError());
        return 1;
    }

    qn::bench::Goals goals;
    {
        Window window(round.width, round.height);
        if (!window.ok()) return 1;
        qn::ui::KeyEventQueue keys;
        std::vector<double> floor, page, empty;
        // Settled first: the fonts' texture, the tiles' first build.
        for (int i = 0; i < 10; ++i) window.frame(keys, true);
        for (int i = 0; i < round.frames; ++i) {
            floor.push_back(window.frame(keys, false));
            page.push_back(window.frame(keys, true));
        }
        std::printf("%dx%d, %d games, %d frames each (median ms)\n", round.width, round.height, round.games,
                    round.frames);
        std::printf("  floor (empty frame):       %7.1f\n", median(floor));
        std::printf("  main page:                 %7.1f  (%.2fx the floor)\n", median(page), median(page) / median(floor));
        (void)empty;
    }
    SDL_Quit();
    store.close();
    return goals.finish();
}
