// Frames of the Library tab on a large library, drawn headless (an ImGui context without a window or
// renderer) at 60 frames a second; times are the CPU time of each frame from NewFrame to Render (no GL).
// Beside each figure, the floor of the same run: the main page drawn without the tab.
//
// 1. 20,000 games of 40 emulators, each with a cover image of its own: 300 frames while the grid
//    scrolls down (goal: median < 4 ms, p99 < 8 ms), how many frames rebuilt the tiles although
//    nothing had changed, and a frame that rebuilds after a change outside the store.
// 2. The same library while a writer thread changes one game every 100 ms (a new cover, a play, a
//    new name, as cover fetching, Play and imports do): 600 frames, none over 16.7 ms.
// 3. 100,000 games with the writer: the library's load from its database, the first frame of
//    tiles, and 600 frames (goal: median < 2 ms, none over 16.7 ms).
// --quick: 500 and 1,000 games with 200 covers, 20 frames where the full run draws hundreds, no goal.
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image_write.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ui/test_support/headless_imgui.h"
#include "app/ui/theme.h"
#include "app/ui/window_state.h"
#include "bench/goals.h"
#include "bench/timing.h"
#include "covers/console_choices.h"
#include "covers/ui/cover_art_panel.h"
#include "covers/ui/cover_popups.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "library/model/store.h"
#include "library/ui/library_state.h"
#include "library/ui/library_tab.h"
#include "testing/temp_dir.h"

namespace {

using qn::bench::threadMs;

constexpr int kEmulators = 40;
constexpr int kCovers = 20000;  // the first 20,000 games each have a cover image of their own
constexpr double kFrameBudget = 1000.0 / 60.0;

// The quick form: the count given for it instead of the full run's.
bool quick = false;
int sized(int full, int inQuickRun) { return quick ? inQuickRun : full; }

void writeCovers(const std::string& folder) {
    qn::createDirectories(folder);
    std::vector<unsigned char> pixels(90 * 128 * 3);
    for (int c = 0; c < sized(kCovers, 200); ++c) {
        std::fill(pixels.begin(), pixels.end(), static_cast<unsigned char>(40 + c % 200));
        const std::string path = folder + "/" + std::to_string(c) + ".png";
        stbi_write_png(path.c_str(), 90, 128, 3, pixels.data(), 90 * 3);
    }
}

void fill(qn::Store& store, const std::string& covers, int games) {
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
        for (int i = 0; i < games; ++i) {
            qn::Game game;
            game.id = "game-" + std::to_string(i);
            game.title = std::string(words[i % 18]) + " " + words[(i / 18) % 18] + " " + std::to_string(i % 97);
            game.emulatorIDString = i % 25 == 0 ? "" : "EMU-" + std::to_string(i % kEmulators);
            game.romPath = "/home/user/games/" + std::to_string(i % kEmulators) + "/" + std::to_string(i) + ".iso";
            game.coverImageURLString = covers + "/" + std::to_string(i % sized(kCovers, 200)) + ".png";
            game.sortOrder = i;
            store.upsertGame(game);
        }
    });
}

struct Figures : qn::bench::FrameFigures {
    long over8 = 0, overBudget = 0;
};

Figures figuresOf(const std::vector<double>& times) {
    Figures f;
    static_cast<qn::bench::FrameFigures&>(f) = qn::bench::frameFigures(times);
    f.over8 = std::count_if(times.begin(), times.end(), [](double t) { return t > 8.0; });
    f.overBudget = std::count_if(times.begin(), times.end(), [](double t) { return t > kFrameBudget; });
    return f;
}

// The main page around the tab, as the frame loop draws it; without the tab for the floor.
void drawPage(bool withTab) {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("Quarn", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::BeginChild("TabBody", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_NavFlattened);
    if (withTab) qn::drawLibraryTab();
    ImGui::EndChild();
    ImGui::End();
}

// Frames at 60 a second; the CPU time of each. The tab's look for outside changes every 2 seconds
// happens during the run too.
std::vector<double> runFrames(qn::ui::HeadlessImGui& imgui, int count, bool withTab, float wheel) {
    ImGuiIO& io = ImGui::GetIO();
    std::vector<double> times;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        io.MouseWheel = wheel;
        const double start = threadMs();
        imgui.frame([&] { drawPage(withTab); });
        times.push_back(threadMs() - start);
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
    }
    io.MouseWheel = 0.0f;
    return times;
}

// Changes one game every 100 ms under the store's lock, as a background job does.
class Writer {
public:
    explicit Writer(qn::Store& store) : store_(store), thread_([this] { run(); }) {}
    ~Writer() {
        stop_ = true;
        thread_.join();
    }
    int changes() const { return changes_; }

private:
    void run() {
        int n = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            next += std::chrono::milliseconds(100);
            std::this_thread::sleep_until(next);
            qn::StoreLock lock(store_.mutex);
            qn::Game game = store_.games[static_cast<size_t>(n) * 7919 % store_.games.size()];
            switch (n % 3) {
            case 0: game.coverImageURLString = "https://covers.invalid/" + std::to_string(n) + ".png"; break;
            case 1: game.lastPlayed = 1.76e9 + n; break;
            default: game.libraryDisplayName = "Renamed " + std::to_string(n * 31 % 977); break;
            }
            store_.upsertGame(game);
            ++n;
            ++changes_;
        }
    }
    qn::Store& store_;
    std::atomic<bool> stop_{false};
    std::atomic<int> changes_{0};
    std::thread thread_;
};

void printRun(const char* what, const Figures& f, const Figures& floor) {
    std::printf("%s: median %.3f ms (floor %.3f), p99 %.3f ms (floor %.3f), worst %.3f ms (floor %.3f)\n", what,
                f.median, floor.median, f.p99, floor.p99, f.worst, floor.worst);
}

// Opens the library in the data folder; the CPU time of the load.
double openStore(qn::Store& store, const std::string& data) {
    std::string error;
    const double start = threadMs();
    if (!store.open(data + "/GameLibrary.db", error)) {
        std::fprintf(stderr, "cannot open the store: %s\n", error.c_str());
        std::exit(1);
    }
    return threadMs() - start;
}

// The Cover Art and Metadata page with the console chooser open over 200 queued choices, against
// the plain Library tab in the same run: the page reads the providers' keys at most once a second
// and the chooser copies the queue every frame, and neither may make a frame much dearer than the
// grid's. Frames at 60 a second for 5 seconds each, so the page's once-a-second look happens too.
void coverPageRun(qn::ui::HeadlessImGui& imgui, const std::string& covers, qn::bench::Goals& goals) {
    const int choices = sized(200, 20);
    const int frames = sized(300, 20);
    auto run = [&](bool coverPage) {
        std::vector<double> times;
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            const double start = threadMs();
            imgui.frame([coverPage] {
                drawPage(true);
                if (coverPage) qn::drawCoverPopups();
            });
            times.push_back(threadMs() - start);
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
        return figuresOf(times).median;
    };

    qn::openLibrarySection(qn::Section::All);
    run(false);  // settles the section
    const double plain = run(false);

    for (int i = 0; i < choices; ++i) {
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
                "plain Library tab in the same run: median %.3f ms; ratio %.2fx (goal: at most 1.2x): %s\n",
                choices, page, plain, page / plain, goals.check(page / plain <= 1.2, "cover page"));
}

}  // namespace

int main(int argc, char** argv) {
    quick = qn::bench::quickRun(argc, argv);
    qn::test::TempDir data("quarn-frame-bench");
    setenv("QUARN_DATA_DIR", data.path().c_str(), 1);
    qn::Settings::instance().set("Library.CoverWidth", 150.0);
    qn::Settings::instance().set("FirstRun.ChecksShown", true);
    const std::string covers = data.file("covers-in-library");
    writeCovers(covers);
    qn::Store& store = qn::Store::instance();
    openStore(store, data.path());
    fill(store, covers, sized(20000, 500));

    qn::ui::HeadlessImGui imgui;
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1320.0f, 840.0f);
    qn::ui::applyTheme(1.0f);
    qn::LibraryState& state = qn::libraryState();

    // 1. Scrolling. The second frame builds the tiles; the pointer then rests over the grid.
    imgui.frame([] { drawPage(true); });  // the tab's first frame shows at once, the tiles come next
    const double firstStart = threadMs();
    imgui.frame([] { drawPage(true); });
    const double firstMs = threadMs() - firstStart;
    io.MousePos = ImVec2(800.0f, 500.0f);
    runFrames(imgui, 10, true, 0.0f);
    const Figures floor = figuresOf(runFrames(imgui, sized(300, 20), false, 0.0f));
    const unsigned long long rebuildsBefore = qn::libraryTileRebuilds();
    const Figures scroll = figuresOf(runFrames(imgui, sized(300, 20), true, -6.0f));
    const unsigned long long rebuilds = qn::libraryTileRebuilds() - rebuildsBefore;
    float lastScroll = 0.0f;
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (std::strstr(window->Name, "/grid_") != nullptr) lastScroll = window->Scroll.y;
    }
    std::printf("%zu games with covers, %zu tiles shown, first frame (builds the tiles) %.2f ms\n", store.games.size(),
                state.tiles.size(), firstMs);
    printRun((std::to_string(sized(300, 20)) + " frames scrolling the grid down " +
              std::to_string(static_cast<int>(lastScroll)) + " pixels")
                 .c_str(),
             scroll, floor);
    qn::bench::Goals goals(quick);
    std::printf("  goal: median < 4 ms (%.2fx), p99 < 8 ms (%.2fx): %s; frames over 8 ms: %ld\n", scroll.median / 4.0,
                scroll.p99 / 8.0, goals.check(scroll.median < 4.0 && scroll.p99 < 8.0, "scrolling"), scroll.over8);
    std::printf("  frames that changed the tiles although nothing changed: %llu\n", rebuilds);

    // What a frame costs when something outside the store changed: a collection edited elsewhere is
    // picked up by the next look for outside changes.
    qn::Settings::instance().set("LibraryCollections.Items", nlohmann::json::array({{{"id", "c"}, {"name", "C"}}}));
    state.tilesBuiltAt -= 3.0;
    const double refreshStart = threadMs();
    imgui.frame([] { drawPage(true); });
    std::printf("a frame that rebuilds the tiles after an outside change: %.2f ms (rebuilt: %s)\n",
                threadMs() - refreshStart, qn::libraryTileRebuilds() > rebuildsBefore + rebuilds ? "yes" : "no");

    // 2. A game changed every 100 ms while the grid stands still.
    auto writerRun = [&](const char* label, double medianGoal) {
        runFrames(imgui, 10, true, 0.0f);
        const Figures still = figuresOf(runFrames(imgui, sized(120, 10), false, 0.0f));
        int changes = 0;
        Figures f;
        {
            Writer writer(store);
            f = figuresOf(runFrames(imgui, sized(600, 20), true, 0.0f));
            changes = writer.changes();
        }
        printRun(label, f, still);
        std::printf("  %d games changed meanwhile; frames over 16.7 ms: %ld (goal: none); median / %.0f ms goal: %.2fx: "
                    "%s\n",
                    changes, f.overBudget, medianGoal, f.median / medianGoal,
                    goals.check(f.overBudget == 0 && f.median <= medianGoal, label));
    };
    writerRun("600 frames, one game changed every 100 ms, 20,000 games", 4.0);

    coverPageRun(imgui, covers, goals);

    // 3. 100,000 games: loaded from the database as at start, the first tiles, then the writer.
    store.close();
    qn::test::TempDir bigData("quarn-frame-bench-100k");
    openStore(store, bigData.path());
    fill(store, covers, sized(100000, 1000));
    store.close();
    const double loadMs = openStore(store, bigData.path());
    state = qn::LibraryState{};
    imgui.frame([] { drawPage(true); });
    const auto firstTilesStart = std::chrono::steady_clock::now();
    const double firstTilesCpu = threadMs();
    imgui.frame([] { drawPage(true); });
    const double firstTilesMs = threadMs() - firstTilesCpu;
    const double firstTilesWall = qn::bench::millisecondsSince(firstTilesStart);
    std::printf("100,000 games: load %.0f ms, first frame with tiles %.1f ms (wall %.1f ms), %zu tiles\n", loadMs,
                firstTilesMs, firstTilesWall, state.tiles.size());
    writerRun("600 frames, one game changed every 100 ms, 100,000 games", 2.0);
    store.close();
    return goals.finish();
}
