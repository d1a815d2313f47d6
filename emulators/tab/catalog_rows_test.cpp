/*
 * Tests how preset rows are built, ordered, given warnings and matched to installed Linux
 * programs, and how a picked row or a chosen program fills the new-emulator form. The tests with a
 * fixture work on the process-wide catalog and the shared tab state, so a test that fills the form
 * more than once resets that state in between. Programs are small files written into test folders,
 * and chmod decides which of them count as runnable.
 */
#include "emulators/tab/catalog_rows.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "emulators/catalog.h"
#include "emulators/custom_presets.h"
#include "emulators/tab/new_emulator_form.h"
#include "emulators/tab/test_support/tab_fixture.h"
#include "foundation/text.h"
#include "testing/scoped_environment.h"

namespace qn {
namespace {

// Each case that expects true holds a single mark, so losing one mark from the list fails exactly
// one case.
TEST(HasMacStylePaths, FindsTheFourMarksExactly) {
    struct Case {
        const char* arguments;
        bool expected;
    };
    const Case cases[] = {
        {"-L \"cores/mgba_libretro.dylib\" \"{ImagePath}\"", true},
        {"--config /Users/sam/x.cfg", true},
        {"~/Library/Application Support/foo", true},
        {"/Applications/Foo.app/Contents", true},
        {"--config /users/sam/x.cfg", false},  // case counts
        {"-L \"cores/mgba_libretro.so\" \"{ImagePath}\"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(hasMacStylePaths(c.arguments), c.expected) << c.arguments;
}

class CatalogRows : public test::TabFixture {};

TEST_F(CatalogRows, CatalogRowsCarryEffectiveArgumentsJoinedTypesAndPlatforms) {
    // Set before the rows are built, because the overrides are read while building.
    catalog::setLaunchArgumentOverride("--mine \"{ImagePath}\"", 20);
    const std::vector<CatalogRow> rows = buildCatalogRows("ppsspp");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].isCustom);
    EXPECT_EQ(rows[0].catalogId, 20);
    // The bytes E2 80 94 are the em dash in UTF-8. The space after them also ends the last hex
    // escape, which would otherwise run on into a following digit or a letter from a to f.
    EXPECT_EQ(rows[0].name, "PPSSPP \xE2\x80\x94 Handheld");
    EXPECT_EQ(rows[0].arguments, "--mine \"{ImagePath}\"");
    EXPECT_EQ(rows[0].fileTypes, "iso,cso,pbp");
    EXPECT_EQ(rows[0].platformSlugs, std::vector<std::string>{"sony_psp"});
    // The row made from a single entry must equal the listed one in every field, the override
    // included.
    EXPECT_EQ(catalogRowFromEntry(*catalog::findById(catalog::entries(), 20)), rows[0]);
}

TEST_F(CatalogRows, CustomPresetsMatchTitleOrArgumentsAndComeFirstAmongEqualNames) {
    // Of the three custom presets the first matches by title, the second by its arguments and the
    // third not at all. With catalog preset 20 that makes three rows.
    catalog::addCustomEntry("PPSSPP", "--custom", "iso");  // named as the program whose presets it joins
    catalog::addCustomEntry("Zeta", "--PPSSPP-style", "");
    catalog::addCustomEntry("Other", "--nothing", "");

    // Blanks around the text and mixed case must not matter.
    const std::vector<CatalogRow> rows = buildCatalogRows("  PpSsPp ");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].isCustom);
    EXPECT_EQ(rows[0].arguments, "--custom");
    EXPECT_FALSE(rows[1].isCustom);
    EXPECT_EQ(rows[1].catalogId, 20);
    // Found through its arguments but sorted by its title, so it comes after PPSSPP.
    EXPECT_EQ(rows[2].name, "Zeta");
    EXPECT_FALSE(rows[2].customId.empty());
    EXPECT_TRUE(rows[2].platformSlugs.empty());
}

TEST_F(CatalogRows, SearchResultsListProgramsWithoutALinuxBuildLast) {
    // By name alone this row would come last. As a custom row it belongs to the first part of the
    // list, so 4DO still follows it, which shows that the two parts are sorted separately.
    catalog::addCustomEntry("Zz 3DO", "", "");
    std::vector<std::string> names;
    for (const CatalogRow& row : buildCatalogRows("3do")) names.push_back(row.name);
    // 4DO has no Linux build: it follows the rest even though its name sorts first.
    EXPECT_EQ(names, (std::vector<std::string>{"RetroArch \xE2\x80\x94 4DO", "Zz 3DO", "4DO \xE2\x80\x94 Default"}));
}

TEST_F(CatalogRows, RowsWarnOfMacPathsAndRetroArchCoresThatAreNotInstalled) {
    test::TempDir config("quarn-ra-config");
    // Points the core lookup at an empty folder, so the result does not depend on the cores
    // installed for the user who runs the tests.
    test::ScopedEnvironment configVariable("XDG_CONFIG_HOME", config.path());
    const std::string cores = config.path() + "/retroarch/cores";
    CatalogRow row = catalogRowFromEntry(*catalog::findById(catalog::entries(), 12));  // RetroArch — 4DO
    EXPECT_EQ(catalogRowWarning(row), "The core 4do_libretro.so is not installed, and Debian has no package for it. "
                                      "Put it in " + cores + " or in the core folder set in RetroArch.");
    // The file's presence is what clears the warning; its content is no real core.
    test::writeTestFile(cores + "/4do_libretro.so", "core");
    EXPECT_EQ(catalogRowWarning(row), "");
    // The core named here is now installed, so the Mac path is the one reason left.
    row.arguments = "--config \"/Users/sam/x.cfg\" -L 4do_libretro.so";
    EXPECT_EQ(catalogRowWarning(row), "May need Linux path tweaks (Mac-style paths in the arguments).");
    // Preset 1 is Dolphin, whose arguments name no RetroArch core and hold no Mac mark.
    EXPECT_EQ(catalogRowWarning(catalogRowFromEntry(*catalog::findById(catalog::entries(), 1))), "");
}

TEST_F(CatalogRows, APickedRowFindsItsInstalledLinuxProgramAndShowsTheLinuxCore) {
    // A Debian program on PATH, a Flatpak export, and a file of the right name that does not run.
    const std::string bin = dir.file("bin"), flatpak = dir.file("flatpak/exports/bin"), other = dir.file("other");
    test::writeTestFile(bin + "/dolphin-emu", "#!/bin/sh\n");
    test::writeTestFile(flatpak + "/org.libretro.RetroArch", "#!/bin/sh\n");
    // Gets no chmod below, so it has the right name but is not executable.
    test::writeTestFile(other + "/dolphin-emu", "not a program");
    chmod((bin + "/dolphin-emu").c_str(), 0755);
    chmod((flatpak + "/org.libretro.RetroArch").c_str(), 0755);
    const CatalogRow retroarchMgba = catalogRowFromEntry(*catalog::findById(catalog::entries(), 10));
    ASSERT_EQ(retroarchMgba.emulatorId, "retroarch");
    const CatalogRow dolphin = catalogRowFromEntry(*catalog::findById(catalog::entries(), 1));
    ASSERT_EQ(dolphin.emulatorId, "dolphin");

    struct Case {
        const char* what;
        const CatalogRow& row;
        std::vector<std::string> folders;
        std::string program;
    };
    // The first case has to pass over two folders before it reaches bin: other, whose dolphin-emu
    // is not executable, and relative/bin, which does not start with a slash. In the third, bin
    // does hold a runnable program, but not one that belongs to RetroArch.
    const Case cases[] = {
        {"on PATH under its Debian name", dolphin, {other, "relative/bin", bin}, bin + "/dolphin-emu"},
        {"a Flatpak export", retroarchMgba, {bin, flatpak}, flatpak + "/org.libretro.RetroArch"},
        {"another program's name does not count", retroarchMgba, {bin}, ""},
        {"a file that does not run does not count", dolphin, {other}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(installedProgram(c.row, c.folders), c.program) << c.what;

    // The list shows RetroArch's core as it will run, as the form does.
    EXPECT_EQ(linuxRowArguments(retroarchMgba), "-L \"mgba_libretro.so\" \"{ImagePath}\"");
    // A reference to the tab's one state, so assigning a fresh value to it further down resets the
    // form for the next check.
    EmulatorsTabState& state = emulatorsTabState();
    // Fills both the program, found in the given folder, and the launch template in its Linux
    // form.
    applyCatalogRowToForm(retroarchMgba, {flatpak});
    EXPECT_EQ(state.newExecutablePath, flatpak + "/org.libretro.RetroArch");
    EXPECT_EQ(state.newLaunchTemplate, linuxRowArguments(retroarchMgba));
    // A program the user gave stays.
    state = EmulatorsTabState{};
    state.newExecutablePath = "/opt/mine/retroarch";
    applyCatalogRowToForm(retroarchMgba, {flatpak});
    EXPECT_EQ(state.newExecutablePath, "/opt/mine/retroarch");
}

TEST_F(CatalogRows, BlankSearchListsEveryPresetByProgramInNaturalOrder) {
    catalog::addCustomEntry("mine 10", "", "");
    catalog::addCustomEntry("Mine 9", "", "");
    const std::vector<CatalogRow> rows = buildCatalogRows(" ");
    // A blank search drops nothing, so the count is the catalog plus the two custom presets,
    // programs without a Linux build included.
    ASSERT_EQ(rows.size(), catalog::entries().size() + 2);
    // The same key that buildCatalogRows sorts by.
    const auto program = [](const CatalogRow& row) { return row.isCustom ? row.name : row.emulatorName; };
    for (size_t i = 1; i < rows.size(); ++i) {
        // Checking neighbours is enough to prove the order of the whole list. Equal is allowed
        // because the presets of one program tie.
        EXPECT_LE(naturalCompare(program(rows[i - 1]), program(rows[i])), 0)
            << rows[i - 1].name << " / " << rows[i].name;
        // A program's presets keep catalog order.
        if (!rows[i].isCustom && rows[i - 1].emulatorId == rows[i].emulatorId) {
            // Takes rising ids as catalog order within a program.
            EXPECT_LT(rows[i - 1].catalogId, rows[i].catalogId) << rows[i - 1].name << " / " << rows[i].name;
        }
    }
    // With no match at all both sorted parts are empty, and so is the result.
    EXPECT_TRUE(buildCatalogRows("no such emulator anywhere").empty());
}

// As a user meets it with Debian's programs and the built-in catalog: "Browse..." to a program
// with several presets lists its main system first; a program installed with a window and as a
// command line fills the row with the one with a window; Debian's pcsxr gets the form that starts
// on a fresh install.
TEST_F(CatalogRows, BrowseToDebiansProgramsGivesPresetsThatStart) {
    catalog::load(catalog::entries());
    const std::string bin = dir.file("usr/games");
    for (const char* name : {"fceux", "yuzu-cmd", "yuzu", "pcsxr"}) {
        test::writeTestFile(bin + "/" + name, "#!/bin/sh\n");
        chmod((bin + "/" + name).c_str(), 0755);
    }
    EmulatorsTabState& state = emulatorsTabState();

    // The fceux file fits several presets, so none is applied; the search text is set instead and
    // the user picks from the rows.
    applyChosenExecutable(bin + "/fceux", catalog::entries());
    EXPECT_EQ(state.addSearch, "FCEUX") << "several presets: the list shows them";
    std::vector<CatalogRow> rows = buildCatalogRows(state.addSearch);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].name, "FCEUX \xE2\x80\x94 NES");
    EXPECT_EQ(buildCatalogRows("fceux")[0].name, rows[0].name) << "typing its name lists them the same way";
    applyCatalogRowToForm(rows[0], {bin});
    EXPECT_NE(state.newFileTypes.find("nes"), std::string::npos) << state.newFileTypes;

    // A program path that is already set is kept when a row is applied, so without this reset the
    // fceux state could spoil the yuzu checks.
    state = EmulatorsTabState{};
    rows = buildCatalogRows("yuzu");
    // Looked up by program rather than taken as the first row, so other presets that the word
    // finds do not matter.
    const auto yuzu =
        std::find_if(rows.begin(), rows.end(), [](const CatalogRow& row) { return row.emulatorId == "yuzu"; });
    ASSERT_NE(yuzu, rows.end());
    // Both yuzu files run and lie in the same folder, so the folder order cannot decide between
    // them.
    EXPECT_EQ(installedProgram(*yuzu, {bin}), bin + "/yuzu");
    applyCatalogRowToForm(*yuzu, {bin});
    EXPECT_EQ(state.newExecutablePath, bin + "/yuzu");

    state = EmulatorsTabState{};
    applyChosenExecutable(bin + "/pcsxr", catalog::entries());
    EXPECT_EQ(state.newName, "PCSXR-PGXP \xE2\x80\x94 Default") << "one preset: applied at once";
    EXPECT_EQ(state.newExecutablePath, bin + "/pcsxr");
    EXPECT_EQ(state.newLaunchTemplate, "-cdfile \"{ImagePath}\"") << "no -nogui, which quits before a first set-up";
    // The row in the list and the filled form must show the same arguments for one preset.
    EXPECT_EQ(linuxRowArguments(buildCatalogRows("pcsxr")[0]), state.newLaunchTemplate);
}

}  // namespace
}  // namespace qn
