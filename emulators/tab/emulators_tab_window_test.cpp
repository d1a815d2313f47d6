// The Emulators tab in a window on the test X server: the page with several emulators and the
// add-emulator panel, kept as pictures under the build folder's artifacts.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "emulators/catalog.h"
#include "emulators/tab/emulators_tab.h"
#include "emulators/tab/game_folders.h"
#include "emulators/tab/test_support/tab_fixture.h"
#include "foundation/paths.h"
#include "library/model/model_tables.h"
#include "testing/ui/test_window.h"

namespace qn {
namespace {

// Opens a real window on top of the fixture's data, so the tab is drawn as a user sees it. The
// checks are loose shares of coloured pixels, which hold through small layout changes but fail on
// a blank page.
class EmulatorsTabWindow : public test::TabFixture {
protected:
    void SetUp() override {
        // The skip returns from SetUp and the test body does not run, but TearDown still does;
        // `started` is false then, so no window is closed.
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "DISPLAY is not set: no X server to open the window on";
        TabFixture::SetUp();
        std::string error;
        ASSERT_TRUE(qn::test::openTestWindow(error, 1400, 1040)) << error;
        // Reached only when the assertion above passed, since a failed ASSERT returns from SetUp.
        // True therefore means there is a window to close.
        started = true;
    }

    void TearDown() override {
        if (started) qn::test::closeTestWindow();
        TabFixture::TearDown();
    }

    std::string picture(const std::string& name) {
        const std::string path = test::keepPagePicture({"Emulators", Tab::Emulators, drawEmulatorsTab}, name);
        EXPECT_FALSE(path.empty()) << name;
        return path;
    }

    // Share of pixels that are the accent orange, and of light (text) pixels.
    static std::pair<double, double> colours(const std::string& path) {
        // Orange needs strong red, green from 101 to 169 and blue below 90: (230, 140, 40) counts.
        // Light needs all three above 200, so no pixel counts as both.
        const test::PixelCount orange = test::countPixels(
            path, [](const unsigned char* p) { return p[0] > 180 && p[1] > 100 && p[1] < 170 && p[2] < 90; });
        const test::PixelCount light =
            test::countPixels(path, [](const unsigned char* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; });
        EXPECT_GT(orange.total, 0u) << path;
        // A picture without pixels gives zero shares instead of a division by zero, and the
        // callers' lower limits then fail too.
        if (orange.total == 0) return {0, 0};
        return {static_cast<double>(orange.matching) / orange.total, static_cast<double>(light.matching) / light.total};
    }

    bool started = false;
};

TEST_F(EmulatorsTabWindow, ShowsConfiguredEmulatorsAndTheAddPanel) {
    catalog::load(catalog::entries());
    const std::string games = dir.path() + "/Games";
    // The only emulator folder this test creates; the other folder paths are just text in the
    // store.
    ASSERT_TRUE(createDirectories(games + "/SNES"));
    // This one and bsnes share link group "g", which the order setting below names once, as
    // "group:g".
    addEmulator({.id = "snes", .name = "Snes9x", .launchArgumentTemplate = "\"{ImagePath}\"",
                 .supportedFileTypesCSV = "sfc, smc, zip", .coverAspectRatioRaw = "4:3", .screenScraperSystemId = 4,
                 .linkGroupIDString = "g", .isLinkGroupDefault = true});
    addEmulator({.id = "bsnes", .name = "bsnes", .launchArgumentTemplate = "--fullscreen \"{ImagePath}\"",
                 .screenScraperSystemId = 4, .linkGroupIDString = "g"});
    addEmulator({.id = "duck", .name = "DuckStation", .launchArgumentTemplate = "-batch -fullscreen -- \"{ImagePath}\"",
                 .supportedFileTypesCSV = "cue, chd, pbp", .coverAspectRatioRaw = "8:7", .screenScraperSystemId = 57});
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
    // The limits are low on purpose: if the picture is the whole 1400 by 1040 window, 0.0005 of
    // its 1,456,000 pixels is 728, and 0.002 is 2912.
    EXPECT_GT(cardsOrange, 0.0005) << "the selected tab, the accent button and the missing-program marks";
    EXPECT_GT(cardsLight, 0.002) << "names and labels are drawn";

    EmulatorsTabState& state = emulatorsTabState();
    // The form is filled through the shared state, with no typing or clicks; the second picture is
    // drawn from these values.
    state.newName = "RetroArch SNES";
    state.addSearch = "retroarch snes";
    state.newFolders = {games + "/SNES", "/media/usb/SNES"};
    const auto [panelOrange, panelLight] = colours(picture("add_emulator_panel.png"));
    EXPECT_GT(panelOrange, 0.0005);
    EXPECT_GT(panelLight, 0.002);
    // The settings object is shared by the process, so the order is cleared for whatever runs
    // next. Failed EXPECT checks above do not return, so this line is still reached after them.
    Settings::instance().set("LibraryProfiles.Order", nullptr);
}

}  // namespace
}  // namespace qn
