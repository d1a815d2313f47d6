/*
 * Checks how a configured emulator is traced back to a catalog preset, and what platform and
 * system follow from that. The fixture tests load a small JSON catalog into the process-wide
 * entries, which the one-argument entryForEmulator and emulatorPlatform read, so SetUp must run
 * before any lookup. The text tests need no catalog: they call the argument, score and core path
 * helpers directly. Expected rows are written as catalog ids, with -1 for no row, and most checks
 * run over tables whose first column or text names the failing case.
 */
#include "emulators/catalog_match.h"

#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "emulators/custom_presets.h"
#include "emulators/test_support/match_fixture.h"
#include "emulators/systems.h"
#include "foundation/settings.h"
#include "library/model/emulator.h"
#include "library/model/game.h"

namespace qn {
namespace {

// Only the fields that matching reads vary; the id is the same for all, since no lookup here
// depends on it. Without types the extension step is skipped, which lets a case reach the name
// step.
Emulator emulator(const std::string& name, const std::string& arguments, const std::string& types = "",
                  std::optional<int32_t> systemId = std::nullopt) {
    Emulator e;
    e.id = "E1";
    e.name = name;
    e.launchArgumentTemplate = arguments;
    e.supportedFileTypesCSV = types;
    e.screenScraperSystemId = systemId;
    return e;
}

// Null must not map to 0, because 0 is the id of a real row in the fixture catalog.
int32_t idOf(const CatalogEntry* entry) { return entry ? entry->catalogId : -1; }

class CatalogMatch : public ::testing::Test {
protected:
    // A failed load ends SetUp at the assertion, and gtest then skips the test body. The overrides
    // setting is reset because the argument step loads the overrides on each lookup, so one saved
    // by an earlier test would change which row matches.
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(catalog::loadFromJson(catalog::entries(), test::kMatchCatalog, why)) << why;
        Settings::instance().set("Quarn.CatalogLaunchArgumentOverrides.v1", nullptr);
    }
    // Clearing the vector invalidates row pointers, so no test may keep a matched entry beyond its
    // own body.
    void TearDown() override { catalog::entries().clear(); }
};

TEST_F(CatalogMatch, EntryForEmulatorCascade) {
    struct Case {
        const char* what;
        Emulator emulator;
        int32_t expected;
    };
    // The steps run in order: core path, arguments, extensions, name. With a core named, "iso"
    // scores 0 on both mgba rows and still gives row 10, because that step accepts a zero score;
    // the later extension step needs at least 1. Equal scores keep the earlier row, as only a
    // higher score replaces it. Arguments and names decide only when exactly one row fits, so
    // "Console Handheld", which contains two profiles, gives -1.
    const Case cases[] = {
        {"core path, file types decide", emulator("RA", "-L \"cores\\mgba_libretro.dll\" \"{ImagePath}\"", "gbc"), 11},
        {"core path, no file types: first row", emulator("RA", "-L \"cores/mgba_libretro.dll\" \"{ImagePath}\""), 10},
        {"core path, no type scores: first row", emulator("RA", "-L \"cores/mgba_libretro.dll\" \"{ImagePath}\"", "iso"), 10},
        {"equal scores: earliest row", emulator("RA", "-L cores/mgba_libretro.dll {ImagePath}", "zip"), 10},
        {"one row with the core", emulator("RA", "--verbose -L \"/x/4do_libretro.dll\" \"{ImagePath}\"", "gba"), 12},
        {"lower-case -l and a Linux core", emulator("RA", "-l /usr/lib/libretro/mgba_libretro.so \"{ImagePath}\"", "gb"), 11},
        {"upper-case core name", emulator("RA", "-L \"cores/MGBA_LIBRETRO.DLL\" \"{ImagePath}\"", "gb"), 11},
        {"no dot after _libretro: extensions decide", emulator("RA", "-L \"cores/mgba_libretro\" \"{ImagePath}\"", "gbc"), 11},
        {"capture ending in a slash: arguments decide", emulator("RA", "-L \"cores/x_libretro.d/\" \"{ImagePath}\"", "gbc"), 11},
        {"unknown core falls through to names", emulator("RetroArch \xE2\x80\x94 4DO", "-L \"cores/none_libretro.dll\" \"{ImagePath}\""), 12},
        {"arguments, ignoring case and quotes", emulator("X", "-startloadfile {IMAGEPATH} --startfullscreen", "gba"), 0},
        {"bare path: several rows, then extensions", emulator("X", "\"{ImagePath}\"", "iso"), 0},
        {"bare path: highest score wins", emulator("X", "\"{ImagePath}\"", "cso, pbp"), 20},
        {"bare path: equal scores, earliest row", emulator("X", "\"{ImagePath}\"", "pbp"), 20},
        {"name equal to a label", emulator("dolphin \xE2\x80\x94 nintendo gamecube", "--other"), 1},
        {"name containing a profile", emulator("My Handheld setup", "--other"), 20},
        {"name containing several profiles", emulator("Console Handheld", "--other"), -1},
        {"nothing decides", emulator("Something", "--other", "xyz"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(idOf(catalog::entryForEmulator(c.emulator)), c.expected);
    }
    // The name equals a label, yet an empty catalog passed explicitly has no row to return; the
    // loaded process-wide one is not consulted.
    EXPECT_EQ(catalog::entryForEmulator({}, emulator("Dolphin \xE2\x80\x94 Nintendo GameCube", "", "iso")), nullptr);
}

// An override replaces the row's own arguments for matching instead of adding a second form. No
// file types are given and "X" fits no name, so only the argument step can find a row here.
TEST_F(CatalogMatch, ArgumentsFollowTheUsersOverrides) {
    const Emulator custom = emulator("X", "--fast \"{ImagePath}\"");
    const Emulator original = emulator("X", "-StartLoadFile \"{ImagePath}\" --StartFullScreen");
    EXPECT_EQ(catalog::entryForEmulator(custom), nullptr);
    // Both this text and the custom template normalize to "--fast", so case and the quotes around
    // the placeholder make no difference.
    catalog::setLaunchArgumentOverride("--FAST {ImagePath}", 0);
    EXPECT_EQ(idOf(catalog::entryForEmulator(custom)), 0);
    EXPECT_EQ(catalog::entryForEmulator(original), nullptr);
}

TEST(CatalogMatchText, NormalizeArgumentsAndScores) {
    EXPECT_EQ(catalog::normalizeArguments("-L \"cores/4do_libretro.dll\" \"{ImagePath}\""), "-l cores/4do_libretro.dll");
    EXPECT_EQ(catalog::normalizeArguments("  \"{IMAGEPATH}\"  "), "");
    // Only the ends are trimmed; the two inner spaces stay, so templates that differ in inner
    // spacing do not compare equal.
    EXPECT_EQ(catalog::normalizeArguments("-a  -b {imagepath}"), "-a  -b");

    CatalogEntry row;
    row.imageExtensions = {"zip", "32X", "zip", "iso"};
    // "zip" counts twice and "32X" once after lowering, giving 3, while "iso" is not in the set.
    // Only the row's side is lowered, so the set must already hold lower-case extensions.
    EXPECT_EQ(catalog::extensionScore(row, {"zip", "32x"}), 3);  // a repeated one counts again
    EXPECT_EQ(catalog::extensionScore(row, {}), 0);
}

// The hand-written core search finds what the regular expression finds.
TEST(CatalogMatchText, CorePathAgreesWithThePattern) {
    const std::regex pattern(R"re(-L\s+"?([^"\s]+_libretro\.[^"\s]+)"?)re", std::regex::ECMAScript | std::regex::icase);
    // The texts sit at the edges of the pattern. "_libretro.dll" has nothing before the marker and
    // "a_libretro." nothing after it, so neither matches; "a_libretro.x_libretro.so" is captured
    // whole. After an empty quoted run the search goes on to the next "-L" and finds
    // "b_libretro.so".
    const char* texts[] = {
        "-L \"cores/4do_libretro.dll\" \"{ImagePath}\"",
        "-l cores\\mgba_libretro.dll {ImagePath}",
        "-L\t\t\"C:\\RA\\cores\\x_LIBRETRO.DLL\"",
        "-L \"cores/mgba_libretro\" \"{ImagePath}\"",
        "-L \"_libretro.dll\"",
        "-L \"a_libretro.\"",
        "-L a_libretro.x_libretro.so",
        "-L \"\" -L b_libretro.so",
        "-L-L c_libretro.so",
        "--L  d_libretro.so\"tail",
        "-Lx e_libretro.so",
        "-L \"f_libretro.so",
        "-L \"\"g_libretro.so",
        "-L",
        "",
        "-L \xC3\xA9_libretro.so",
        "x-L\vh_libretro.dll",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::smatch match;
        // The match holds iterators into this string, so it must be a named object that outlives
        // the reading of group 1.
        const std::string subject = text;
        std::optional<std::string> expected;
        if (std::regex_search(subject, match, pattern)) expected = match[1].str();
        EXPECT_EQ(catalog::findRetroArchCorePath(subject), expected);
    }
    // A template far longer than any command line is searched without trouble.
    std::string huge = "-L \"" + std::string(1 << 20, 'a') + "_libretro.so\"";
    // The capture leaves out the quotes: 1048576 letters plus the 12 characters of "_libretro.so".
    EXPECT_EQ(catalog::findRetroArchCorePath(huge)->size(), (1u << 20) + 12);
}

TEST_F(CatalogMatch, MatchExecutable) {
    struct Case {
        std::string path;
        std::vector<int32_t> expected;
    };
    // "retroarch.sh" finds nothing because ".exe" is appended only to names without an extension.
    // The path ending in a slash has an empty file name, and the 4000-letter name exceeds the 255
    // limit; both return before any pattern is tried.
    const Case cases[] = {
        {"/opt/RetroArch/RetroArch.exe", {10, 11, 12}},
        {"/usr/bin/retroarch", {10, 11, 12}},        // a Linux name without an extension
        {"/usr/bin/retroarch.sh", {}},
        {"/games/4DO.EXE", {0}},
        {"/usr/bin/4do", {}},                        // 4DO has no Linux build: only its .exe is it
        {"/usr/games/dolphin-emu-nogui", {1}},       // Debian's name
        {"/var/lib/flatpak/exports/bin/org.libretro.RetroArch", {10, 11, 12}},
        {"/home/me/Apps/RetroArch-Linux-x86_64.AppImage", {10, 11, 12}},
        {"/home/me/Apps/retroarch-1.19.AppImage", {10, 11, 12}},
        {"/usr/games/PPSSPPQt", {20}},
        {"/games/PPSSPPWindows64.exe", {20}},
        {"/usr/bin/dosbox-staging", {30}},           // that pattern has no anchors
        {"/usr/bin/", {}},
        {"", {}},
        {"/x/" + std::string(4000, 'a'), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<int32_t> found;
        for (const CatalogEntry* row : catalog::matchExecutable(catalog::entries(), c.path)) found.push_back(row->catalogId);
        // Comparing whole vectors also checks catalog order and that a row recognised in several
        // ways is listed once.
        EXPECT_EQ(found, c.expected);
    }
    EXPECT_TRUE(catalog::matchExecutable({}, "/usr/bin/retroarch").empty());
}

TEST_F(CatalogMatch, EmulatorPlatform) {
    EXPECT_FALSE(emulatorPlatform(nullptr));

    struct Case {
        const char* what;
        Emulator emulator;
        bool present;
        std::vector<std::string> platforms;
        std::optional<int32_t> systemId;
        int32_t row;
        const char* label;
    };
    // A known configured id wins, then the id from the name, then the one from the row's first
    // slug: "PS2 box" with the unknown 999 gives 58, not 61. The label prefers the slug, so id 16
    // on row 20 still reads "PSP". "Dolphin (Wii U)" contains "wii" too, and is right only because
    // "wii u" is tried first.
    const Case cases[] = {
        {"matched row, id from its slug", emulator("Runner", "\"{ImagePath}\"", "cso"), true, {"sony_psp"}, 61, 20, "PSP"},
        {"matched row keeps a known id", emulator("Runner", "\"{ImagePath}\"", "cso", 16), true, {"sony_psp"}, 16, 20, "PSP"},
        {"unknown id: from the name", emulator("PS2 box", "\"{ImagePath}\"", "cso", 999), true, {"sony_psp"}, 58, 20, "PSP"},
        {"unknown id: from the slug", emulator("Runner", "\"{ImagePath}\"", "cso", 999), true, {"sony_psp"}, 61, 20, "PSP"},
        {"Dolphin (Wii U)", emulator("Dolphin (Wii U)", "--x"), true, {"nintendo_wiiu"}, 18, -1, "Wii U"},
        {"Dolphin Wii with an id", emulator("Dolphin Wii", "--x", "", 13), true, {"nintendo_wii"}, 13, -1, "Nintendo Wii"},
        {"Dolphin GameCube", emulator("dolphin gamecube", "--x"), true, {"nintendo_gamecube"}, 13, -1, "Nintendo GameCube"},
        {"only Dolphin", emulator("Dolphin", "--x"), false, {}, std::nullopt, -1, ""},
        {"only Dolphin with an id", emulator("Dolphin", "--x", "", 16), true, {}, 16, -1, "Nintendo Wii"},
        {"unknown id is no id", emulator("Dolphin", "--x", "", 999), false, {}, std::nullopt, -1, ""},
        {"id from the name", emulator("My Saturn", "--x"), true, {}, 22, -1, "Sega Saturn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<EmulatorPlatform> platform = emulatorPlatform(&c.emulator);
        // Fatal on a mismatch, since the lines below dereference the platform.
        ASSERT_EQ(platform.has_value(), c.present);
        if (!platform) continue;
        EXPECT_EQ(platform->platforms, c.platforms);
        EXPECT_EQ(platform->systemId, c.systemId);
        EXPECT_EQ(idOf(platform->catalogEntry), c.row);
        EXPECT_EQ(systems::platformDisplayName(*platform), c.label);
    }
    EXPECT_EQ(systems::platformDisplayName({}), "");
    // The slug outranks the id, and one without a system name of its own is turned into a title.
    EXPECT_EQ(systems::platformDisplayName({{"tic_80"}, 61, nullptr}), "Tic 80");
}

TEST_F(CatalogMatch, GameSystemId) {
    Game steam;
    steam.librarySourceID = "steam";
    // The hint disagrees with the storefront on purpose: 138 below shows that the storefront is
    // asked first.
    steam.platformHint = "Sega Genesis";
    Game hinted;
    // Trimming only decides whether a hint is blank; the lookup receives the text with its outer
    // spaces.
    hinted.platformHint = " Sega Genesis ";
    Game blank;
    blank.platformHint = "  ";
    blank.librarySourceID = "Steam";  // not a storefront key
    const Emulator psp = emulator("Runner", "\"{ImagePath}\"", "cso");
    const Emulator unknown = emulator("Something", "--x");

    EXPECT_EQ(gameSystemId(steam, nullptr), 138);
    EXPECT_EQ(gameSystemId(hinted, nullptr), 1);
    EXPECT_EQ(gameSystemId(blank, nullptr), std::nullopt);
    // The emulator's system 61 beats the game's hint. An emulator with no known platform does not
    // end the search, so the next two checks fall back to the hint and the storefront.
    EXPECT_EQ(gameSystemId(hinted, &psp), 61);
    EXPECT_EQ(gameSystemId(hinted, &unknown), 1);
    EXPECT_EQ(gameSystemId(steam, &unknown), 138);
}

}  // namespace
}  // namespace qn
