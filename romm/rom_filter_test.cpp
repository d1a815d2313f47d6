/*
 * Runs isGameRom over a table of names, paths and extension sets and pins the size of the ignored
 * list. Each row becomes a Rom with just the three fields the filter reads.
 */
#include "romm/rom_filter.h"

#include <gtest/gtest.h>

namespace qn::romm {
namespace {

TEST(RommRomFilter, KeepsGamesTheLinkedEmulatorOpens) {
    EXPECT_EQ(ignoredExtensions().size(), 48u);
    const std::set<std::string> snes = {"sfc", "smc"};
    // Empty, so it accepts whatever the ignored list lets through: Zelda.zip fails against snes
    // but passes here, and so does Zelda without an extension.
    const std::set<std::string> any;
    struct Case {
        const char* fileName;
        const char* fullPath;
        bool multi;
        // Points at one of the two sets above, which outlive the table.
        const std::set<std::string>* extensions;
        bool game;
    };
    const Case cases[] = {
        {"Zelda.sfc", "snes/Zelda.sfc", false, &snes, true},
        {"Zelda.SMC", "snes/Zelda.SMC", false, &snes, true},
        {"Zelda.zip", "snes/Zelda.zip", false, &snes, false},
        {"Zelda.zip", "snes/Zelda.zip", false, &any, true},
        {"Zelda", "snes/Zelda", false, &snes, false},
        {"Zelda", "snes/Zelda", false, &any, true},
        {".Zelda.sfc", "snes/.Zelda.sfc", false, &snes, false},
        {"Thumbs.DB", "snes/Thumbs.DB", false, &any, false},
        {"DESKTOP.INI", "snes/DESKTOP.INI", false, &any, false},
        {"Zelda.sfc", "snes/.trash/Zelda.sfc", false, &snes, false},
        {"Zelda.sfc", ".snes/Zelda.sfc", false, &snes, false},
        {"manual.pdf", "snes/manual.pdf", false, &any, false},
        {"Save.SRM", "snes/Save.SRM", false, &any, false},
        {"x.ds_store", "snes/x.ds_store", false, &any, false},
        // A ROM of several files is a game whatever its name says, unless it is hidden.
        {"Final Fantasy VII.pdf", "psx/Final Fantasy VII.pdf", true, &snes, true},
        {".hidden set", "psx/.hidden set", true, &any, false},
        {"Set", "psx/.cache/Set", true, &any, false},
    };
    for (const Case& c : cases) {
        Rom rom;
        rom.fileName = c.fileName;
        rom.fullPath = c.fullPath;
        rom.hasMultipleFiles = c.multi;
        // The path is printed on failure. Zelda.zip and Zelda each have two rows, told apart by
        // the expected value in the message.
        EXPECT_EQ(isGameRom(rom, *c.extensions), c.game) << c.fullPath;
    }
}

}  // namespace
}  // namespace qn::romm
