/*
 * Checks how files in a game folder are judged: which extensions count, which files are mere
 * tracks of a disc sheet, which file is launched and when a folder is a PS3 game. The table-driven
 * tests label each row with SCOPED_TRACE, so a failure names its case. Rules on names run on plain
 * lists, while the sheet and PS3 tests first write files into a temporary folder, because the
 * functions they call work from file contents.
 */
#include "library/scan/game_recognition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/scan/sidecar_files.h"
#include "testing/temp_dir.h"

namespace qn::scanner {
namespace {

// Ranks start at 0, so the 45 entries run from m3u at 0 to psx at 44. An extension outside the
// list, such as rom, gets 46 and so sorts behind them.
TEST(GameRecognition, TablesHoldTheirEntries) {
    EXPECT_EQ(defaultRomExtensions().size(), 71u);
    EXPECT_TRUE(defaultRomExtensions().count("m3u"));
    EXPECT_FALSE(defaultRomExtensions().count("m3u8"));
    EXPECT_FALSE(defaultRomExtensions().count("cso"));
    EXPECT_EQ(launchPriority().size(), 45u);
    EXPECT_EQ(launchRank("m3u"), 0);
    EXPECT_EQ(launchRank("psx"), 44);
    EXPECT_EQ(launchRank("rom"), 46);
}

// PS3 mode can come from the name or from the executable path, and it narrows the default set to
// iso. A file type list of the emulator's own replaces either default: " .SFC ,smc,, " gives sfc
// and smc once blanks, dots, capitals and empty parts are gone.
TEST(GameRecognition, Ps3ModeAndExtensionSet) {
    struct Case {
        const char* name;
        const char* executable;
        const char* fileTypes;
        bool ps3;
        std::set<std::string> extensions;  // empty: the default table
    };
    const Case cases[] = {
        {"RPCS3", "", "", true, {"iso"}},
        {"My PS3 box", "", "", true, {"iso"}},
        {"Emulator", "/opt/rpcs3/RPCS3.AppImage", "", true, {"iso"}},
        {"RPCS3", "", "iso, .PKG", true, {"iso", "pkg"}},
        {"Snes9x", "/usr/bin/snes9x", "", false, {}},
        {"Snes9x", "", " .SFC ,smc,, ", false, {"sfc", "smc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Emulator e;
        e.name = c.name;
        e.executablePath = c.executable;
        e.supportedFileTypesCSV = c.fileTypes;
        EXPECT_EQ(isPs3Mode(e), c.ps3);
        EXPECT_EQ(extensionSet(e), c.extensions.empty() ? defaultRomExtensions() : c.extensions);
    }
}

// Names alone decide here. A bin counts as a track through its (Track n) tag or through a sheet
// with the same stem, in any letter case. The name eboot.bin is exempt even beside eboot.cue, and
// Game.sfc stays a game because sfc is no track extension.
TEST(GameRecognition, SidecarTestByNames) {
    struct Case {
        const char* name;
        std::vector<std::string> siblings;
        bool sidecar;
    };
    const std::vector<std::string> cueSet = {"Game (USA).cue", "Game (USA) (Track 1).bin", "Game (USA) (Track 2).bin"};
    const Case cases[] = {
        {"Game (USA) (Track 2).bin", cueSet, true},
        {"Game (Track 1).bin", {"Game (Track 1).bin"}, true},  // a tagged track needs no sheet
        {"Game (TRACK  12).img", {}, true},
        {"Game (Track 1).iso", {}, false},  // iso is no track extension
        {"Disc.bin", {"Disc.bin"}, false},
        {"Game (USA).bin", {"Game (USA).bin", "game (usa).CUE"}, true},  // the sheet shares its stem
        {"Game.bin", {"Game.bin", "Game.m3u8"}, true},
        // Another game's sheet does not make every bin of the folder a track.
        {"Sonic.bin", {"Sonic.bin", "Other Game.cue"}, false},
        {"eboot.bin", {"eboot.bin", "eboot.cue"}, false},
        {"Game.sfc", {"Game.sfc", "Game.cue"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isSidecarFile(c.name, c.siblings), c.sidecar);
    }
}

// No name here has a track tag or shares a sheet's stem, so a true result can come only from what
// a sheet contains.
TEST(GameRecognition, SidecarTestReadsWhatTheSheetsName) {
    test::TempDir dir{"quarn-sidecar"};
    // The count line says 3 but two rows follow; both must still be found, including the quoted
    // name with a space.
    test::writeTestFile(dir.file("Game.gdi"), "3\r\n1 0 4 2352 track01.bin 0\r\n2 600 0 2352 \"track 02.raw\" 0\r\n");
    test::writeTestFile(dir.file("Set.m3u"), "# discs\nDiscs/Disc A.img\r\n");
    // Only the last part of a reference is matched, ignoring case: ..\Data\DATA.BIN makes data.bin
    // a sidecar.
    test::writeTestFile(dir.file("Arcade.cue"), "FILE \"..\\Data\\DATA.BIN\" BINARY\n  TRACK 01 MODE1/2352\n");
    SiblingFiles files = siblingSheets(dir.path(), {"Arcade.cue", "data.bin", "Disc A.img", "Game.gdi", "Set.m3u",
                                                    "Sonic.bin", "track 02.raw", "track01.bin"});
    struct Case {
        const char* name;
        bool sidecar;
    };
    for (const Case& c : {Case{"track01.bin", true}, Case{"track 02.raw", true}, Case{"Disc A.img", true},
                          Case{"data.bin", true}, Case{"Sonic.bin", false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isSidecarFile(c.name, files), c.sidecar);
    }
}

// Results are bare names in lower case: drive and folders are cut off, REM, # and blank lines give
// nothing, and a cue name may stand with or without quotes.
TEST(GameRecognition, SheetReferences) {
    EXPECT_EQ(sheetReferences("cue", "REM x\nFILE Game.bin BINARY\nFILE \"A B.wav\" WAVE\n"),
              (std::set<std::string>{"a b.wav", "game.bin"}));
    EXPECT_EQ(sheetReferences("m3u", "#EXTM3U\n\nC:\\Games\\Disc 1.chd\n"), (std::set<std::string>{"disc 1.chd"}));
    EXPECT_EQ(sheetReferences("gdi", "2\n1 0 4 2352 track01.bin 0\n2 45000 4 2352 track02.bin 0\n"),
              (std::set<std::string>{"track01.bin", "track02.bin"}));
}

// Files outside the extension set are no candidates, and with none left the result is empty. The
// Zelda row shows a stem equal to the folder's name, ignoring case, beating alphabetical order;
// A.sfc before B.sfc shows that order deciding when nothing else does.
TEST(GameRecognition, ChooseLaunchFile) {
    const std::set<std::string> discs = {"cue", "bin", "chd"};
    const std::set<std::string> snes = {"sfc", "m3u", "cue", "rom"};
    struct Case {
        const char* folder;
        std::vector<std::string> files;
        std::set<std::string> extensions;
        const char* launch;
    };
    const Case cases[] = {
        {"Game (USA)", {"Game (USA) (Track 1).bin", "Game (USA).cue"}, discs, "Game (USA).cue"},
        {"Game", {"Disc 1.cue", "Disc 2.cue", "Game.m3u"}, snes, "Game.m3u"},
        {"Zelda", {"Another.sfc", "zelda.sfc"}, snes, "zelda.sfc"},
        {"Folder", {"B.sfc", "A.sfc"}, snes, "A.sfc"},
        {"Folder", {"readme.txt", "notes.nfo"}, snes, ""},
        {"Folder", {"readme.txt", "game.rom"}, snes, "game.rom"},  // unlisted extension, rank 46
        {"Folder", {"b.SFC", "a.sfc"}, snes, "a.sfc"},
        {"Folder", {"GAME.sfc", "game.sfc"}, snes, "GAME.sfc"},  // equal keys: the earlier stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.launch);
        EXPECT_EQ(chooseLaunchFile(c.folder, c.files, c.extensions), c.launch);
    }
}

class Ps3Folders : public ::testing::Test {
protected:
    test::TempDir dir{"quarn-ps3"};

    // The 20-byte header and three 16-byte entries end at 68. The keys with their closing zeros
    // take 6 + 9 + 9 = 24 bytes and end at 92, before the values. A value must fit in 32 bytes, or
    // it runs into the next slot or past the buffer.
    static std::string sfo(const std::string& title, const std::string& titleId, const std::string& category) {
        // Three entries at fixed places: keys at 68, values at 96 (32 bytes each).
        std::string bytes(96 + 96, '\0');
        auto u32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        bytes[1] = 'P';
        bytes[2] = 'S';
        bytes[3] = 'F';
        u32(8, 68);
        u32(12, 96);
        u32(16, 3);
        const std::string keys[] = {"TITLE", "TITLE_ID", "CATEGORY"};
        const std::string values[] = {title, titleId, category};
        size_t keyOffset = 0;
        for (int i = 0; i < 3; ++i) {
            // Entries start at 20, 36 and 52. The key offsets come out as 0, 6 and 15, so a single
            // byte holds them.
            const size_t at = 20 + 16 * i;
            bytes[at] = static_cast<char>(keyOffset);
            u32(at + 4, static_cast<uint32_t>(values[i].size()));
            u32(at + 12, static_cast<uint32_t>(32 * i));
            bytes.replace(68 + keyOffset, keys[i].size(), keys[i]);
            keyOffset += keys[i].size() + 1;
            bytes.replace(96 + 32 * i, values[i].size(), values[i]);
        }
        return bytes;
    }
};

// The title falls back from the SFO's title to its title id, then to the folder name. The lone
// byte E9 in Latin1 is not valid UTF-8, so that title is passed over as well. Category gd is
// accepted in lower case, but DG is not.
TEST_F(Ps3Folders, RecognisedByEbootAndCategory) {
    struct Case {
        const char* folder;
        const char* eboot;  // relative, or empty for none
        const char* sfoPath;
        std::string sfoBytes;
        const char* title;  // empty: no game
    };
    // BadSfo gives its length of 5 explicitly, since the leading zero byte would otherwise end the
    // string at once.
    const Case cases[] = {
        {"Demon", "PS3_GAME/USRDIR/EBOOT.BIN", "PS3_GAME/PARAM.SFO", sfo("Demon's Souls", "BLUS30443", "HG"), "Demon's Souls"},
        {"Disc", "USRDIR/EBOOT.BIN", "PARAM.SFO", sfo("Disc Game", "", "gd"), "Disc Game"},
        {"OnlyId", "USRDIR/EBOOT.BIN", "PARAM.SFO", sfo("", "BLUS30443", "HG"), "BLUS30443"},
        {"Nameless", "USRDIR/EBOOT.BIN", "PARAM.SFO", sfo("", "", "HG"), "Nameless"},
        {"Latin1", "USRDIR/EBOOT.BIN", "PARAM.SFO", sfo("Caf\xE9", "BLES00001", "HG"), "BLES00001"},
        {"Reversed", "USRDIR/EBOOT.BIN", "PARAM.SFO", sfo("Game", "", "DG"), ""},
        {"NoEboot", "", "PARAM.SFO", sfo("Game", "", "HG"), ""},
        {"BadSfo", "USRDIR/EBOOT.BIN", "PARAM.SFO", std::string("\0PSF\1", 5), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = dir.file(c.folder);
        if (*c.eboot) test::writeTestFile(folder + "/" + c.eboot, "elf");
        test::writeTestFile(folder + "/" + c.sfoPath, c.sfoBytes);
        const auto game = ps3FolderGame(folder, c.folder);
        if (!*c.title) {
            EXPECT_FALSE(game);
            continue;
        }
        ASSERT_TRUE(game);
        EXPECT_EQ(game->title, c.title);
        EXPECT_EQ(game->path, folder + "/" + c.eboot);
    }
}

}  // namespace
}  // namespace qn::scanner
