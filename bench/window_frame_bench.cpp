// Frames of the main window at 3840 x 2160 (a maximised 4K window) on the software renderer, on an
// X server of the bench's own: what a key's echo waits for. The program's own frame code draws
// the main page (menus, tabs, the Library tab with 20,000 games, the overlays) into an SDL window
// with an OpenGL context and presents it, as the frame loop does; each frame is timed from its
// start until the server has the picture.
//
// The floor, in the same run and the same window: an empty frame (the clear and nothing else).
// Figures (medians): the frame of the page with no games shown (a search that finds none), of the
// page with its covers, and of the floor; and a key's echo: from a key typed into the search field,
// at a random moment, to the end of the frame that shows it (the wait for the frame under way
// included), beside the same wait in the floor's frames. Goals, as ratios: a key's echo within
// one frame of the floor's (echo / (the floor's echo + one floor frame) at most 1), with no games
// shown and with the covers.
//
// `--quick`: one small round (1280 x 720, 2,000 games, a few frames and keys), no goals.
#include <SDL.h>
#include <imgui.h>

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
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
#include "library/model/test_support/seed.h"
#include "library/ui/library_state.h"
#include "testing/media/private_x_server.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Round {
    int width, height, games, frames, keys;
};
constexpr int kParts = 4;

void fillLibrary(qn::Store& store, int games) {
    store.batch([&] {
        for (int e = 0; e < 20; ++e) {
            qn::test::seed(store, qn::Emulator{.id = "EMU-" + std::to_string(e), .name = "Emulator " + std::to_string(e)});
        }
        for (int i = 0; i < games; ++i) {
            // Every title holds "gam", which the typing puts into the search.
            qn::test::seed(store, qn::Game{.id = "game-" + std::to_string(i), .title = "Game number " + std::to_string(i),
                                           .romPath = "/home/user/games/" + std::to_string(i) + ".sfc",
                                           .emulatorIDString = "EMU-" + std::to_string(i % 20), .sortOrder = i});
        }
    });
}

enum class Draw { Floor, Page };

class Window {
public:
    Window(int width, int height) {
        std::string error;
        window_ = qn::ui::createGlWindow("Quarn frames", 0, 0, width, height, SDL_WINDOW_BORDERLESS, gl_, error);
        if (window_ == nullptr) {
            std::printf("no window: %s\n", error.c_str());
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

    // One frame as the frame loop makes it, until the server has the picture. True when a key went
    // down in it. `click` presses the mouse there for the frame.
    bool frame(Draw draw, const ImVec2* click = nullptr) QN_REQUIRES(qn::uiThread) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) qn::ui::forwardWindowEvent(event, keys_);
        qn::ui::beginBackendFrame(keys_);
        ImGuiIO& io = ImGui::GetIO();
        if (click != nullptr) {
            io.MousePos = *click;
            io.MouseDown[0] = !io.MouseDown[0];
        }
        qn::ui::feedEnterAsActivate(io);
        ImGui::NewFrame();
        bool pressed = false;
        for (const float duration : io.KeysDownDuration) pressed = pressed || duration == 0.0f;
        if (draw == Draw::Page) {
            qn::drawMainPage();
            qn::ui::drawOverlays();
        }
        ImGui::Render();
        int width = 0, height = 0;
        qn::ui::renderImGuiFrame(window_, width, height, true);
        SDL_GL_SwapWindow(window_);
        glFinish();
        return pressed;
    }

private:
    SDL_Window* window_ = nullptr;
    void* gl_ = nullptr;
    qn::ui::KeyEventQueue keys_;
};

// Frame times of one kind of frame, in milliseconds.
std::vector<double> frameTimes(Window& window, Draw draw, int count) QN_REQUIRES(qn::uiThread) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        window.frame(draw);
        times.push_back(qn::bench::millisecondsSince(start));
    }
    return times;
}

// Keys typed at random moments by another thread, as a person types: "game" into the search field
// and four Backspaces, over and over (every game's title holds "gam", so the covers stay). Each
// echo: from the key to the end of the first frame that took it.
struct Echoes {
    std::vector<double> times;
    int notShown = 0;  // page frames that took a key but whose search field did not change
};

Echoes echoes(Window& window, Draw draw, int count) QN_REQUIRES(qn::uiThread) {
    std::atomic<bool> typed{false};
    std::atomic<int64_t> typedAt{0};  // steady clock, nanoseconds
    std::atomic<bool> stop{false};
    std::thread typist([&] {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> pause(5, 80);
        const char* letters = "game";
        for (int n = 0; !stop.load(); ++n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            const int step = n % 8;
            const bool letter = step < 4;
            SDL_Event down{};
            down.type = SDL_KEYDOWN;
            down.key.keysym.scancode = letter ? static_cast<SDL_Scancode>(SDL_SCANCODE_A + (letters[step] - 'a'))
                                              : SDL_SCANCODE_BACKSPACE;
            SDL_Event text{};
            text.type = SDL_TEXTINPUT;
            if (letter) text.text.text[0] = letters[step];
            SDL_Event up = down;
            up.type = SDL_KEYUP;
            typedAt.store(Clock::now().time_since_epoch().count());
            typed.store(true);
            SDL_PushEvent(&down);
            if (letter) SDL_PushEvent(&text);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            SDL_PushEvent(&up);
            // The next key once this one has shown.
            while (typed.load() && !stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    Echoes found;
    while (static_cast<int>(found.times.size()) < count) {
        const std::string before = qn::libraryState().searchText;
        const bool pressed = window.frame(draw);
        if (pressed && typed.load()) {
            const int64_t at = typedAt.load();
            found.times.push_back(static_cast<double>(Clock::now().time_since_epoch().count() - at) / 1e6);
            if (draw == Draw::Page && qn::libraryState().searchText == before) ++found.notShown;
            typed.store(false);
        }
    }
    stop.store(true);
    typist.join();
    // The last key's release, if it is still on its way.
    for (int i = 0; i < 3; ++i) window.frame(draw);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = qn::bench::quickRun(argc, argv);
    const Round round = quick ? Round{1280, 720, 2000, 12, 8} : Round{3840, 2160, 20000, 80, 48};
    qn::assertUiThread();

    qn::test::PrivateXServer x(round.width, round.height);
    if (!x.running()) {
        std::printf("no X server of its own (%s): nothing measured\n", x.why().c_str());
        return 0;
    }
    qn::test::TempDir data("quarn-window-frame-bench");
    setenv("QUARN_DATA_DIR", data.path().c_str(), 1);
    qn::test::writeTestFile(data.file("settings.json"), R"({"FirstRun.ChecksShown": true, "Storefronts.Enabled": []})");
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

    qn::bench::Goals goals(quick);
    {
        Window window(round.width, round.height);
        if (!window.ok()) return 1;
        // The page's frames begin settled (the fonts' texture, the covers' first build), with the
        // search field clicked, so that it takes the typing; the floor's frames leave the field.
        // The kinds of frames take turns in rounds, so that all meet the same load of the machine.
        const auto pageWithSearchField = [&window](const std::string& search) {
            window.frame(Draw::Floor);
            qn::libraryState().searchText = search;
            for (int i = 0; i < 5; ++i) window.frame(Draw::Page);
            const ImVec2 field(370.0f, 93.0f);
            window.frame(Draw::Page, &field);
            window.frame(Draw::Page, &field);
        };
        std::vector<double> floorFrames, floorEchoes, coverFrames, coverEchoes, emptyFrames, emptyEchoes;
        int notShown = 0;
        const auto add = [](std::vector<double>& to, const std::vector<double>& from) {
            to.insert(to.end(), from.begin(), from.end());
        };
        for (int part = 0; part < kParts; ++part) {
            add(floorFrames, frameTimes(window, Draw::Floor, round.frames / kParts));
            add(floorEchoes, echoes(window, Draw::Floor, round.keys / kParts).times);
            pageWithSearchField("");
            add(coverFrames, frameTimes(window, Draw::Page, round.frames / kParts));
            const Echoes covers = echoes(window, Draw::Page, round.keys / kParts);
            add(coverEchoes, covers.times);
            pageWithSearchField("no game is called this ");
            add(emptyFrames, frameTimes(window, Draw::Page, round.frames / kParts));
            const Echoes empty = echoes(window, Draw::Page, round.keys / kParts);
            add(emptyEchoes, empty.times);
            notShown += covers.notShown + empty.notShown;
        }
        const double floorFrame = qn::bench::median(floorFrames), floorEcho = qn::bench::median(floorEchoes);
        const double coversFrame = qn::bench::median(coverFrames), coversEcho = qn::bench::median(coverEchoes);
        const double emptyFrame = qn::bench::median(emptyFrames), emptyEcho = qn::bench::median(emptyEchoes);
        std::printf("%dx%d, %d games, software renderer; medians of %d frames and %d keys, ms\n", round.width,
                    round.height, round.games, round.frames, round.keys);
        std::printf("  floor (an empty frame):    frame %6.1f   key's echo %6.1f\n", floorFrame, floorEcho);
        std::printf("  no games shown:            frame %6.1f   key's echo %6.1f\n", emptyFrame, emptyEcho);
        std::printf("  the games' covers:         frame %6.1f   key's echo %6.1f\n", coversFrame, coversEcho);
        if (notShown > 0) std::printf("  %d keys did not reach the search field: not the search's echoes\n", notShown);
        const double budget = floorEcho + floorFrame;
        if (!quick) {
            std::printf("goal: echo within one frame of the floor's (at most %.1f ms)\n", budget);
            std::printf("  no games shown: %.2fx  %s\n", emptyEcho / budget,
                        goals.check(emptyEcho <= budget, "echo with no games shown"));
            std::printf("  with the covers: %.2fx  %s\n", coversEcho / budget,
                        goals.check(coversEcho <= budget, "echo with the covers"));
        }
    }
    SDL_Quit();
    store.close();
    return goals.finish();
}
