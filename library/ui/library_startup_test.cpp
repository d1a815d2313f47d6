// Start-up with a large library: the library loads on a job of its own while the Library tab is
// drawn; the tab says so meanwhile, and then shows every game.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <thread>

#include "library/model/library_load.h"
#include "library/model/test_support/seed.h"
#include "library/ui/test_support/library_fixture.h"
#include "library/ui/library_tab.h"
#include "testing/gate.h"
#include "testing/ui/headless_ui.h"

namespace qn {
namespace {

class LibraryStartup : public test::LibraryFixture {};

// The Library tab filling the window, as the program draws it.
void drawTabWindow() {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("Quarn", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    drawLibraryTab();
    ImGui::End();
}

TEST_F(LibraryStartup, TheTabSaysItIsUpdatingUntilTheWholeLibraryIsThere) {
    constexpr size_t kGames = 5000;
    {
        StoreLock lock(store.mutex);
        addEmulator({.id = "snes", .name = "Snes9x"});
        store.batch([&] {
            for (size_t i = 0; i < kGames; ++i) {
                test::seed(store, Game{.id = "g" + std::to_string(i), .title = "Game " + std::to_string(i),
                                       .emulatorIDString = i % 2 ? "snes" : ""});
            }
        });
        store.close();
    }
    std::string error;
    ASSERT_TRUE(store.open(dir.file("GameLibrary.db"), error, Store::Load::Later)) << error;
    test::Gate gate;
    const JobHandle load = startLibraryLoad(store, [&] { gate.wait(); });

    const auto draw = drawTabWindow;
    test::HeadlessUi ui(draw);
    const std::string text = ui.frame();
    EXPECT_NE(text.find("Updating the library..."), std::string::npos) << text;
    EXPECT_TRUE(libraryState().tiles.empty());
    gate.open();
    load.wait();
    // Frames as the frame loop draws them (a frame whose text is taken draws every tile); a large
    // library's tiles may take a few.
    for (int frame = 0; frame < 100 && libraryState().tiles.size() != kGames; ++frame) {
        ImGui::NewFrame();
        draw();
        ImGui::Render();
    }
    ASSERT_EQ(libraryState().tiles.size(), kGames);
    {
        StoreLock lock(store.mutex);
        EXPECT_EQ(store.games.size(), kGames);
    }

    // Started again with the library loaded before the tab's first frame: that frame still shows
    // at once, and the tiles come with the next.
    libraryState() = LibraryState{};
    const std::string first = ui.frame();
    EXPECT_NE(first.find("Updating the library..."), std::string::npos) << first;
    EXPECT_TRUE(libraryState().tiles.empty());
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    EXPECT_EQ(libraryState().tiles.size(), kGames);
}

// Found after a scan of 20,000 games: for a moment the grid said "No games here yet" and the
// footer "0 games" while the status line said the games were added (the scan still held the
// library). While a job holds the library the tiles shown may be old: the tab says it is updating
// and claims no count and no empty section until it has the library again.
TEST_F(LibraryStartup, WhileAJobHoldsTheLibraryTheTabClaimsNoCountAndNoEmptySection) {
    {
        StoreLock lock(store.mutex);
        addEmulator({.id = "snes", .name = "Snes9x"});
    }
    const auto draw = drawTabWindow;
    test::HeadlessUi ui(draw);
    ui.frame();
    const std::string empty = ui.frame();
    ASSERT_NE(empty.find("No games here yet"), std::string::npos) << "an empty library says so:\n" << empty;
    ASSERT_NE(empty.find("0 games"), std::string::npos) << empty;

    // A scan adds the games and holds the library a while longer.
    test::Gate scanned;
    std::thread scan([&] {
        StoreLock lock(store.mutex);
        store.batch([&] {
            for (int i = 0; i < 2000; ++i) {
                test::seed(store, Game{.id = "g" + std::to_string(i), .title = "Game " + std::to_string(i),
                                       .emulatorIDString = "snes"});
            }
        });
        scanned.wait();
    });
    ASSERT_TRUE(scanned.waitArrival());
    const std::string during = ui.frame();
    scanned.open();
    scan.join();
    EXPECT_NE(during.find("Updating the library..."), std::string::npos) << during;
    EXPECT_EQ(during.find("No games here yet"), std::string::npos) << during;
    EXPECT_EQ(during.find("0 games"), std::string::npos) << during;
    const std::string after = ui.frame();
    EXPECT_NE(after.find("2000 games"), std::string::npos) << after;
}

}  // namespace
}  // namespace qn
