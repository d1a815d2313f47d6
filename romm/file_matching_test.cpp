/*
 * Checks name matching from the outside, mostly through tables of server names, a local name and
 * the positions expected back. The later tests build Rom records by hand to reach what
 * matchFileNames cannot: further names for the local game, and pickByDisc called directly with
 * chosen index numbers. Order is part of each expected list, so ranking is tested along with
 * membership.
 */
#include "romm/file_matching.h"

#include <gtest/gtest.h>

namespace qn::romm {
namespace {

using Positions = std::vector<int32_t>;

// The expected numbers below are positions in this list, so new names belong at its end.
const std::vector<std::string> kSelfTestNames = {
    "Super Mario World (USA).sfc", "Crash Bandicoot 2 - Cortex Strikes Back (USA).chd", "Crash Bandicoot (USA).chd",
    "Final Fantasy VII (USA) (Disc 1).chd", "Final Fantasy VII (USA) (Disc 2).chd"};

TEST(RommFileMatching, SelfTestCases) {
    struct Case {
        const char* local;
        Positions expected;
    };
    // "Crash Bandicoot 3" must find nothing although "Crash Bandicoot" lies inside it, because the
    // extra word is a number. The last case must give position 4 alone, not both discs.
    for (const Case& c : {Case{"Super Mario World (USA).sfc", {0}}, Case{"Super Mario World.smc", {0}},
                          Case{"Crash Bandicoot 3 (USA).chd", {}}, Case{"Final Fantasy VII (USA) (Disc 2).chd", {4}}}) {
        EXPECT_EQ(matchFileNames(kSelfTestNames, c.local), c.expected) << c.local;
    }
}

TEST(RommFileMatching, Edges) {
    struct Case {
        const char* what;
        std::vector<std::string> server;
        const char* local;
        Positions expected;
    };
    // Some rows show one rule from both sides: "Knuckles" is a harmless extra word until "Knuckles
    // Chaotix" joins the list, and "v12" is admitted where "2" is not. In the word-order row both
    // names have the same three words, so the subset rule, which needs an extra word, cannot match
    // them; their title keys must be equal.
    const Case cases[] = {
        {"no local disc: both discs, disc 1 first",
         {"Final Fantasy VII (Disc 2).chd", "Final Fantasy VII (Disc 1).chd"}, "Final Fantasy VII.chd", {1, 0}},
        {"a local disc the server lacks: only the ROM without a disc",
         {"Myst (Disc 1).bin", "Myst (Disc 2).bin", "Myst.bin"}, "Myst (Disc 3).cue", {2}},
        {"a local disc the server lacks, no ROM without a disc", {"Myst (Disc 1).bin", "Myst (Disc 2).bin"},
         "Myst (Disc 3).cue", {}},
        {"leading zeros in a disc tag", {"Myst (Disc 1).bin", "Myst (Disc 2).bin"}, "Myst (CD02).cue", {1}},
        {"one exact key twice, list order", {"Tetris.gb", "tetris.GB", "Tetris (World).gb"}, "TETRIS.zip", {0, 1}},
        {"word subset: a region word more", {"Metal Slug X.zip"}, "Metal Slug X Europe.zip", {0}},
        {"word subset: a version tag more", {"Doom Eternal.iso"}, "Doom Eternal v12.iso", {0}},
        {"word subset: a number more", {"Doom Eternal.iso"}, "Doom Eternal 2.iso", {}},
        {"word subset: two titles inside the local name", {"Sonic Adventure.gdi", "Knuckles Chaotix.gdi"},
         "Sonic Adventure Knuckles Chaotix.gdi", {}},
        {"word subset: the extra word belongs to another title", {"Sonic Adventure.gdi", "Knuckles Chaotix.gdi"},
         "Sonic Adventure Knuckles.gdi", {}},
        {"word subset: the same without the other title", {"Sonic Adventure.gdi"}, "Sonic Adventure Knuckles.gdi", {0}},
        {"word subset never admits a one-word title", {"Tetris.gb"}, "Tetris Blast Deluxe.gb", {}},
        {"word order, accents and numerals", {"Pok\xC3\xA9mon Red Version.gb"}, "version red pokemon.gb", {0}},
        {"a sequel number as a numeral", {"Crash Bandicoot II.chd"}, "Crash Bandicoot 2.chd", {0}},
        {"nothing", {"Zelda.sfc"}, "Metroid.sfc", {}},
        {"an empty list", {}, "Metroid.sfc", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(matchFileNames(c.server, c.local), c.expected) << c.what;
}

std::vector<int32_t> idsOf(const std::vector<const Rom*>& roms) {
    std::vector<int32_t> ids;
    for (const Rom* rom : roms) ids.push_back(rom->id);
    return ids;
}

TEST(RommFileMatching, FurtherNamesGiveTitleKeysAndTheDisc) {
    std::vector<Rom> roms(3);
    roms[0] = Rom{10, "Chrono Trigger", "CT.sfc", "CT", "snes/CT.sfc", "", "snes", false, 1};
    roms[1] = Rom{11, "Parasite Eve", "PE1.bin", "PE1", "psx/PE1.bin", "", "psx", false, 1};
    roms[2] = Rom{12, "Parasite Eve", "PE2.bin", "PE2", "psx/PE2.bin", "", "psx", false, 1};
    // Puts the disc tags into the file names only, so the discs must come from there while both
    // ROMs keep the same name.
    roms[1].fileName = "Parasite Eve (Disc 1).bin";
    roms[2].fileName = "Parasite Eve (Disc 2).bin";
    // Built after the last change to roms, since keys and discs are computed here once.
    const RomIndex index = buildRomIndex(roms);
    EXPECT_EQ(idsOf(matchRoms(index, "ct_final.sfc", {"Chrono Trigger", ""})), (Positions{10}));
    // The local file name tells neither title nor disc; the disc comes from the second further
    // name and narrows two equal titles to one ROM.
    EXPECT_EQ(idsOf(matchRoms(index, "pe.cue", {"Parasite Eve", "Parasite Eve (Disc 2)"})), (Positions{12}));
    EXPECT_EQ(idsOf(matchRoms(index, "pe.cue", {"Parasite Eve", ""})), (Positions{11, 12}));
    EXPECT_TRUE(matchRoms(index, "", {}).empty());
}

TEST(RommFileMatching, PickByDiscAndWordSet) {
    std::vector<Rom> roms(4);
    roms[0].fileName = "A (Disc 2).bin";
    roms[1].fileName = "A (Disc 1).bin";
    roms[2].fileName = "A.bin";
    roms[3].fileName = "A (Disc 1) copy.bin";
    for (int i = 0; i < 4; ++i) roms[i].id = i;
    const RomIndex index = buildRomIndex(roms);
    // The repeated 0 counts once. Positions 1 and 3 are both disc 1 and keep their given order,
    // ahead of disc 2 at position 0.
    EXPECT_EQ(idsOf(pickByDisc(index, {0, 1, 0, 3}, std::nullopt)), (Positions{1, 3, 0}));
    EXPECT_EQ(idsOf(pickByDisc(index, {0, 2, 1}, std::nullopt)), (Positions{2}));
    // Positions 3 and 1 are both disc 1, but a known disc returns only the first in the given
    // order.
    EXPECT_EQ(idsOf(pickByDisc(index, {3, 1, 0}, 1)), (Positions{3}));
    // Neither ROM is disc 5 and neither lacks a disc, so there is nothing to fall back on.
    EXPECT_EQ(idsOf(pickByDisc(index, {0, 1}, 5)), (Positions{}));
    EXPECT_EQ(idsOf(pickByDisc(index, {}, 1)), (Positions{}));

    EXPECT_EQ(wordSet("b a b c"), (std::set<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(wordSet("").empty());
}

}  // namespace
}  // namespace qn::romm
