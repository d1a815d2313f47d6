#include "emulators/linux_presets.h"

#include <gtest/gtest.h>

#include "emulators/catalog.h"

namespace qn::catalog {
namespace {

// Debian's pcsxr, on a fresh install, refuses "-nogui" ("PCSXR cannot be configured without using
// the GUI") and quits; without it its window configures itself and starts the game.
TEST(LinuxPresets, APresetTakesTheFormOfTheProgramInstalledHere) {
    std::vector<CatalogEntry> catalog;
    load(catalog);
    const CatalogEntry* pcsxr = nullptr;
    for (const CatalogEntry& entry : catalog) {
        if (entry.emulatorId == "pcsxr-pgxp") pcsxr = &entry;
    }
    ASSERT_NE(pcsxr, nullptr);
    const std::string preset = pcsxr->startupArguments;
    ASSERT_EQ(preset, "-nogui -cdfile \"{ImagePath}\"");
    struct Case {
        std::string emulatorId;
        std::string launchTemplate;
        std::string program;
        std::string expected;
    };
    const Case cases[] = {
        {"pcsxr-pgxp", preset, "/usr/games/pcsxr", "-cdfile \"{ImagePath}\""},
        {"pcsxr-pgxp", preset, "", "-cdfile \"{ImagePath}\""},  // the list shows the Linux form
        {"pcsxr-pgxp", preset, "C:/Emus/pcsxr-pgxp.exe", preset},  // the Windows build takes it as written
        // A template the user wrote stays as written.
        {"pcsxr-pgxp", "-nogui -slowboot -cdfile \"{ImagePath}\"", "/usr/games/pcsxr",
         "-nogui -slowboot -cdfile \"{ImagePath}\""},
        {"pcsx2", preset, "/usr/games/pcsx2", preset},
        // RetroArch's Windows cores as Linux loads them.
        {"retroarch", "-L \"cores/mgba_libretro.dll\" \"{ImagePath}\"", "/usr/bin/retroarch",
         "-L \"mgba_libretro.so\" \"{ImagePath}\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emulatorId + " " + c.launchTemplate + " " + c.program);
        EXPECT_EQ(linuxPresetTemplate(c.emulatorId, c.launchTemplate, c.program), c.expected);
    }
}

}  // namespace
}  // namespace qn::catalog
