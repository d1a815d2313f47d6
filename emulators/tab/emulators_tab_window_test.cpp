// The Emulators tab in the real main window on the test X server: the page with several emulators
// and the add-emulator panel, kept as pictures under the build folder's artifacts.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_image.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app/main_page.h"
#include "app/main_window.h"
#include "app/screenshot.h"
#include "app/test_window.h"
#include "app/ui/fonts.h"
#include "app/ui/imgui_window.h"
#include "app/ui/task_queue.h"
#include "app/ui/theme.h"
#include "app/ui/window_state.h"
#include "emulators/catalog.h"
#include "emulators/tab/game_folders.h"
#include "emulators/tab/tab_fixture.h"
#include "foundation/paths.h"
#include "library/model/model_tables.h"

namespace qn {
namespace {

class EmulatorsTabWindow : public test::TabFixture {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "DISPLAY is not set: no X server to open the window on";
        TabFixture::SetUp();
        Settings::instance().set("Window.Placement", nlohmann::json::array({40, 20, 1440, 1060, 0}));
        // The page alone, without the first start's welcome window over it.
        Settings::instance().set("FirstRun.ChecksShown", true);
        std::string error;
        ASSERT_TRUE(qn::test::openTestWindow(error)) << error;
        started = true;
    }

    void TearDown() override {
        if (started) {
            qn::test::closeTestWindow();
            Settings::instance().set("Window.Placement", nullptr);
        }
        TabFixture::TearDown();
    }

    // Draws frames of the real main page and keeps the last one as a PNG; returns its path.
    std::string picture(const std::string& name) {
        const std::string path = std::string(QUARN_ARTIFACTS_DIR) + "/" + name;
        std::remove(path.c_str());
        ui::requestTab(Tab::Emulators);
        for (int frame = 1; frame <= kScreenshotFrame; ++frame) {
            SDL_Event event;
            while (SDL_PollEvent(&event)) {
            }
            ui::runMainThreadTasks();
            ui::beginBackendFrame();
            ImGui::NewFrame();
            drawMainPage();
            ui::drawOverlays();
            ImGui::Render();
            int width = 0, height = 0;
            ui::renderImGuiFrame(mainWindow(), width, height);
            if (frame == kScreenshotFrame) {
                EXPECT_TRUE(saveBackBufferPng(width, height, path));
            }
            SDL_GL_SwapWindow(mainWindow());
        }
        return path;
    }

    // Share of pixels that are the accent orange, and of light (text) pixels.
    static std::pair<double, double> colours(const std::string& path) {
        int width = 0, height = 0, channels = 0;
        unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
        EXPECT_NE(pixels, nullptr) << path;
        if (pixels == nullptr) return {0, 0};
        size_t orange = 0, light = 0;
        const size_t count = static_cast<size_t>(width) * height;
        for (size_t i = 0; i < count; ++i) {
            const unsigned char* p = pixels + i * 4;
            if (p[0] > 180 && p[1] > 100 && p[1] < 170 && p[2] < 90) ++orange;
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++light;
        }
        stbi_image_free(pixels);
        return {static_cast<double>(orange) / count, static_cast<double>(light) / count};
    }

    bool started = false;
};

TEST_F(EmulatorsTabWindow, ShowsConfiguredEmulatorsAndTheAddPanel) {
    catalog::load(catalog::entries());
    const std::string games = dir.path() + "/Games";
    ASSERT_TRUE(createDirectories(games + "/SNES"));
    Emulator& snes = addEmulator("snes", "Snes9x", 4, "g", true);
    snes.launchArgumentTemplate = "\"{ImagePath}\"";
    snes.supportedFileTypesCSV = "sfc, smc, zip";
    snes.coverAspectRatioRaw = "4:3";
    store.upsertEmulator(snes);
    Emulator& bsnes = addEmulator("bsnes", "bsnes", 4, "g");
    bsnes.launchArgumentTemplate = "--fullscreen \"{ImagePath}\"";
    store.upsertEmulator(bsnes);
    Emulator& duck = addEmulator("duck", "DuckStation", 57);
    duck.launchArgumentTemplate = "-batch -fullscreen -- \"{ImagePath}\"";
    duck.supportedFileTypesCSV = "cue, chd, pbp";
    duck.coverAspectRatioRaw = "8:7";
    store.upsertEmulator(duck);
    addGameFolder("snes", FolderPurpose::Games, games + "/SNES");
    addGameFolder("bsnes", FolderPurpose::Games, "/media/usb/SNES");
    // Long lines wrap before the card's buttons.
    addGameFolder("duck", FolderPurpose::Games, games + "/PlayStation/Japan/Imports/Complete sets/Disc images");
    addGameFolder("duck", FolderPurpose::Games, "/media/usb/PlayStation/Europe/PAL releases/Multi-disc games");
    // Emulators first, so the cards show under the add panel.
    Settings::instance().set("LibraryProfiles.Order",
                             nlohmann::json::array({"emulator:duck", "group:g", "recent", "all", "pcGames"}));
    emulatorsTabState().statusText = "Exported 3 configured emulators.";

    const auto [cardsOrange, cardsLight] = colours(picture("emulators_tab.png"));
    EXPECT_GT(cardsOrange, 0.0005) << "the selected tab, the accent button and the missing-program marks";
    EXPECT_GT(cardsLight, 0.002) << "names and labels are drawn";

    EmulatorsTabState& state = emulatorsTabState();
    state.newName = "RetroArch SNES";
    state.addSearch = "retroarch snes";
    state.newFolders = {games + "/SNES", "/media/usb/SNES"};
    const auto [panelOrange, panelLight] = colours(picture("add_emulator_panel.png"));
    EXPECT_GT(panelOrange, 0.0005);
    EXPECT_GT(panelLight, 0.002);
    Settings::instance().set("LibraryProfiles.Order", nullptr);
}

}  // namespace
}  // namespace qn
