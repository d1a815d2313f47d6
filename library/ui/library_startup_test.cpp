// Start-up with a large library: the library loads on a job of its own while the Library tab is
// drawn; the tab says so meanwhile, and then shows every game.
#include <gtest/gtest.h>
#include <imgui.h>

#include "library/model/library_load.h"
#include "library/model/test_support/seed.h"
#include "library/ui/test_support/library_fixture.h"
#include "library/ui/library_tab.h"
#include "testing/gate.h"
#include "testing/ui/headless_ui.h"

namespace qn {
namespace {

class LibraryStartup : public test::LibraryFixture {};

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

    auto draw = [] {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("Quarn", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        drawLibraryTab();
        ImGui::End();
    };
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

}  // namespace
}  // namespace qn
