/*
 * Pins, with literal inputs and results, how the model turns loose text into fixed choices: store
 * keys, folder purposes, titles, platform and file-type lists, cover options and cover aspects.
 * Where a table of cases needs a record, each row gets a fresh one, so rows can be added or moved
 * freely. The ROM and cover-option tests instead carry one Game from step to step, so each
 * expectation there depends on the assignments above it. The tests share no state with one
 * another.
 */
#include "library/model/model_tables.h"

#include <gtest/gtest.h>

#include "library/model/emulator.h"
#include "library/model/game.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

TEST(ModelTables, Storefronts) {
    EXPECT_STREQ(storefrontKey(Storefront::Steam), "steam");
    EXPECT_STREQ(storefrontKey(Storefront::Epic), "epic");
    EXPECT_STREQ(storefrontKey(Storefront::GOG), "gog");
    // The enum has a fixed underlying type, so casting a number outside its enumerators is well
    // defined; such a value gets GOG's texts instead of a null pointer.
    EXPECT_STREQ(storefrontKey(static_cast<Storefront>(7)), "gog");
    EXPECT_STREQ(storefrontDisplayName(Storefront::Steam), "Steam");
    EXPECT_STREQ(storefrontDisplayName(Storefront::Epic), "Epic Games");
    EXPECT_STREQ(storefrontDisplayName(static_cast<Storefront>(-1)), "GOG");

    struct Case {
        const char* key;
        std::optional<Storefront> expected;
    };
    for (const Case& c : {Case{"steam", Storefront::Steam}, Case{"epic", Storefront::Epic}, Case{"gog", Storefront::GOG},
                          Case{"Steam", std::nullopt}, Case{" steam", std::nullopt}, Case{"", std::nullopt},
                          Case{"romm", std::nullopt}}) {
        EXPECT_EQ(storefrontFromKey(c.key), c.expected) << c.key;
    }
}

TEST(ModelTables, FolderPurposes) {
    struct Case {
        const char* text;
        FolderPurpose expected;
    };
    // Neither case nor spaces are forgiven: "Covers" and " excludes" both fall through to a games
    // folder, just as empty text does.
    for (const Case& c : {Case{"covers", FolderPurpose::Covers}, Case{"excludes", FolderPurpose::Excludes},
                          Case{"", FolderPurpose::Games}, Case{"games", FolderPurpose::Games},
                          Case{"Covers", FolderPurpose::Games}, Case{" excludes", FolderPurpose::Games}}) {
        EXPECT_EQ(folderPurposeFromString(c.text), c.expected) << c.text;
    }
    EXPECT_STREQ(folderPurposeName(FolderPurpose::Games), "games");
    EXPECT_STREQ(folderPurposeName(FolderPurpose::Covers), "covers");
    EXPECT_STREQ(folderPurposeName(FolderPurpose::Excludes), "excludes");
}

TEST(ModelTables, DisplayTitle) {
    struct Case {
        const char* displayName;
        const char* title;
        const char* expected;
    };
    // A display name counts only if something is left after trimming. Two spaces therefore give
    // way to the title, which comes back with its own spaces, while a display name that is used
    // comes back trimmed.
    for (const Case& c : {Case{"  ", " Zelda ", " Zelda "}, Case{"  My Zelda ", " Zelda ", "My Zelda"},
                          Case{"", "Metroid", "Metroid"}}) {
        Game g;
        g.libraryDisplayName = c.displayName;
        g.title = c.title;
        EXPECT_EQ(g.displayTitle(), c.expected);
    }
}

TEST(ModelTables, RomExistsAndRommPlaceholder) {
    test::TempDir dir;
    test::writeTestFile(dir.file("game.nes"), "rom");
    Game g;
    EXPECT_FALSE(g.romExists());
    g.romPath = dir.file("game.nes");
    EXPECT_TRUE(g.romExists());
    g.romPath = dir.path();  // a game stored as a folder
    EXPECT_TRUE(g.romExists());
    g.romPath = dir.file("missing.nes");
    EXPECT_FALSE(g.romExists());
    // A RomM server-only row's virtual path never reaches the file system, even when it would
    // name a real file.
    g.romPath = "/ROMM/snes/../.." + dir.file("game.nes");
    EXPECT_FALSE(g.romExists());
    // The control for the case above: the same two levels down and two up lead to the temp file,
    // so it is the /ROMM/ prefix, matched by case, that keeps the other path from being looked up.
    g.romPath = "/roms/snes/../.." + dir.file("game.nes");
    EXPECT_TRUE(g.romExists());
    g.romPath = "/ROMM/snes/../.." + dir.file("game.nes");

    // The path is the virtual one again, so no file counts as present while the status and then
    // the id are filled in.
    g.rommStatus = "in_romm";
    EXPECT_FALSE(g.isRommPlaceholder());  // no RomM id
    g.rommRomID = 7;
    EXPECT_TRUE(g.isRommPlaceholder());
    g.romPath = dir.file("game.nes");
    EXPECT_FALSE(g.isRommPlaceholder());  // the file is here
    g.romPath.clear();
    g.rommStatus = "missing";
    EXPECT_FALSE(g.isRommPlaceholder());
}

TEST(ModelTables, RunsOnWindows) {
    struct Case {
        std::optional<std::string> platforms;
        bool expected;
    };
    // An unset list means no restriction, but a list that is set and empty names no platform and
    // gives false. Items are trimmed and compared whole and by case, so "windows " matches while
    // "Windows" and "windows10" do not.
    for (const Case& c : {Case{std::nullopt, true}, Case{"mac, Windows", false}, Case{"linux, windows ", true},
                          Case{"", false}, Case{",,windows,", true}, Case{"windows10", false}}) {
        Game g;
        g.storefrontPlatforms = c.platforms;
        EXPECT_EQ(g.runsOnWindows(), c.expected) << c.platforms.value_or("<unset>");
    }
}

// The forms, the import and the scanner read a file-type list one way: what a form stores is what
// the scanner looks for.
TEST(ModelTables, OneReadingOfAFileTypeList) {
    struct Case {
        const char* list;
        std::vector<std::string> types;
        const char* normalized;
    };
    // Emptiness is judged after the dots are stripped: " . " trims to "." and then to nothing, so
    // it is dropped. Only leading dots go, which is why the inner one in "Ä.ZIP" stays, and
    // lower-casing reaches beyond ASCII.
    const Case cases[] = {
        {"", {}, ""},
        {" ISO , .Cue,, bin ,", {"iso", "cue", "bin"}, "iso, cue, bin"},
        {"ISO, .Bin,,..cue", {"iso", "bin", "cue"}, "iso, bin, cue"},  // every leading dot goes
        {"iso,iso", {"iso", "iso"}, "iso, iso"},                       // not de-duplicated
        {" . , ,7Z", {"7z"}, "7z"},
        {"Ä.ZIP", {"ä.zip"}, "ä.zip"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseFileTypes(c.list), c.types) << c.list;
        EXPECT_EQ(normalizeFileTypes(c.list), c.normalized) << c.list;
        // Reading the stored form again must give the same types, or saving a list would change
        // what is scanned for.
        EXPECT_EQ(parseFileTypes(c.normalized), c.types) << c.list;
        Emulator e;
        e.supportedFileTypesCSV = c.list;
        // The extensions are a set, so the repeat that parsing keeps in "iso,iso" collapses here
        // to a single "iso".
        EXPECT_EQ(e.supportedExtensions(), std::set<std::string>(c.types.begin(), c.types.end())) << c.list;
    }
}

TEST(ModelTables, CoverOptions) {
    Game g;
    g.coverImageURLString = " b ";
    g.coverImageOptions = {"a", "b", " a", ""};
    // The trimmed current cover goes first, then the options in order: "b" is already taken, " a"
    // repeats "a" once trimmed, and the empty one is dropped.
    g.normalizeCoverOptions();
    EXPECT_EQ(g.coverImageOptions, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(g.coverImageURLString, " b ");  // the current cover itself is left as it is

    g.setCoverImage("  C ");
    EXPECT_EQ(g.coverImageURLString, "C");
    EXPECT_EQ(g.coverImageOptions, (std::vector<std::string>{"C", "b", "a"}));
    g.setCoverImage("c");  // case matters
    EXPECT_EQ(g.coverImageOptions, (std::vector<std::string>{"c", "C", "b", "a"}));
    // An empty cover adds no option and leaves the order alone.
    g.setCoverImage("");
    EXPECT_EQ(g.coverImageOptions, (std::vector<std::string>{"c", "C", "b", "a"}));
}

TEST(ModelTables, CoverAspectPresets) {
    const auto& presets = coverAspectPresets();
    ASSERT_EQ(presets.size(), 7u);
    const char* keys[] = {"2:3", "4:3", "1:1", "3:4", "8:7", "3:5", "16:9"};
    for (size_t i = 0; i < presets.size(); ++i) EXPECT_STREQ(presets[i].key, keys[i]);
    EXPECT_STREQ(presets[3].label, "3:4 (PS2, GC, WII, NES, Genesis)");
    EXPECT_EQ(presets[6].width / presets[6].height, 16.0f / 9.0f);
    // Addresses are compared, so the lookup must return a reference into the one shared table, not
    // a copy of a preset.
    EXPECT_EQ(&findCoverAspectPreset("8:7"), &presets[4]);
    EXPECT_EQ(&findCoverAspectPreset("9:16"), &presets[0]);
    EXPECT_EQ(&findCoverAspectPreset(""), &presets[0]);
}

TEST(ModelTables, DefaultCoverAspect) {
    struct Case {
        std::vector<std::string> platforms;
        const char* name;
        const char* expected;
    };
    // Several rows fix which rule wins when more than one could apply. Switch alone gives 3:5, but
    // together with 3DS it gives 8:7; "Snes9x" contains "nes", a system the 3:4 label lists, yet
    // gets 4:3. "PPSSPP" does not contain "psp" and gets 2:3, unlike "Standalone PSP".
    const Case cases[] = {
        {{"NDS"}, "", "8:7"},
        {{}, "PPSSPP", "2:3"},
        {{}, "Dolphin (GameCube / Wii)", "3:4"},
        {{"sony_playstation2"}, "PlayStation 2 Emulator", "8:7"},
        {{}, "DuckStation PS1", "8:7"},
        {{}, "Mednafen Saturn", "2:3"},
        {{"nintendo_switch", "nintendo_3ds"}, "", "8:7"},
        {{}, "Vita3K", "3:4"},
        {{}, "Ryujinx Switch", "3:5"},
        {{}, "Standalone PSP", "3:5"},
        {{"gbc"}, "", "1:1"},
        {{}, "Flycast Dreamcast", "1:1"},
        {{}, "Snes9x", "4:3"},
        {{"n64"}, "", "4:3"},
        {{}, "PCSX2 (PS2)", "3:4"},
        {{"sega_genesis"}, "", "3:4"},
        {{}, "RetroArch", "2:3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(defaultCoverAspectForPlatforms(c.platforms, c.name), c.expected) << c.name;
    }
}

TEST(ModelTables, SupportingPredicates) {
    EXPECT_TRUE(containsAnyOf({"a", "b"}, {"x", "b"}));
    // Elements are compared whole, so "ab" matches neither of its letters; searching inside a text
    // is left to mentionsAnyOf.
    EXPECT_FALSE(containsAnyOf({"ab"}, {"a", "b"}));
    EXPECT_TRUE(mentionsAnyOf("dolphin", {"x", "lph"}));
    // An empty text occurs in every string, so one empty entry in the list makes the answer true
    // whatever the text is.
    EXPECT_TRUE(mentionsAnyOf("anything", {""}));
    EXPECT_FALSE(mentionsAnyOf("", {"a"}));
}

}  // namespace
}  // namespace qn
