/*
 * Checks the add form's rules by setting fields of the shared tab state, calling a form function
 * and comparing the fields afterwards. The fixture supplies a fresh state, an open store and a
 * small catalog in which the tests look up presets by id. Several tests assign a new
 * EmulatorsTabState midway, because a name, path or search left by the previous scenario would
 * change which branch the next one takes.
 */
#include "emulators/tab/new_emulator_form.h"

#include <gtest/gtest.h>

#include <functional>

#include "emulators/catalog.h"
#include "emulators/tab/catalog_rows.h"
#include "emulators/tab/game_folders.h"
#include "emulators/tab/test_support/tab_fixture.h"
#include "foundation/status.h"
#include "library/model/model_tables.h"

namespace qn {
namespace {

class NewEmulatorForm : public test::TabFixture {
protected:
    // A reference to the process-wide state that the form functions use, so "state =
    // EmulatorsTabState{}" overwrites that object and the next call sees the fresh form.
    EmulatorsTabState& state = emulatorsTabState();
};

// Each case changes one field of a fresh state, so a field left out of the comparison fails under
// its own name. The template case differs from the default only by its missing quotes.
TEST_F(NewEmulatorForm, AnyChangedFieldMakesTheFormTouched) {
    struct Case {
        const char* what;
        std::function<void(EmulatorsTabState&)> change;
    };
    const Case cases[] = {
        {"name", [](EmulatorsTabState& s) { s.newName = "x"; }},
        {"program", [](EmulatorsTabState& s) { s.newExecutablePath = "/x"; }},
        {"template", [](EmulatorsTabState& s) { s.newLaunchTemplate = "{ImagePath}"; }},
        {"file types", [](EmulatorsTabState& s) { s.newFileTypes = "iso"; }},
        {"search", [](EmulatorsTabState& s) { s.addSearch = "dol"; }},
        {"platform", [](EmulatorsTabState& s) { s.newSystemId = 4; }},
        {"cover art", [](EmulatorsTabState& s) { s.newCoverAspect = "4:3"; }},
        {"folders", [](EmulatorsTabState& s) { s.newFolders = {"/g"}; }},
    };
    EXPECT_TRUE(newEmulatorFormUntouched(EmulatorsTabState{}));
    EmulatorsTabState blanks;
    blanks.newName = "  ";
    blanks.newLaunchTemplate = " \"{ImagePath}\"\t";
    EXPECT_TRUE(newEmulatorFormUntouched(blanks)) << "blanks alone change nothing";
    for (const Case& c : cases) {
        EmulatorsTabState s;
        c.change(s);
        EXPECT_FALSE(newEmulatorFormUntouched(s)) << c.what;
    }
    // Untouched and complete are not opposites: blanks alone leave the form untouched and also
    // give neither a name nor a program.
    EXPECT_FALSE(newEmulatorFormComplete(blanks));
}

// Runs both functions on the same input, so the message and the completeness check cannot drift
// apart: the message is empty exactly when the form is complete.
TEST_F(NewEmulatorForm, AddSaysWhatIsMissing) {
    struct Case {
        std::string name;
        std::string program;
        std::string missing;
    };
    const Case cases[] = {
        {"", "", "Add needs a display name and the path to the emulator's program."},
        {" ", "/usr/bin/retroarch", "Add needs a display name."},
        {"RetroArch", "\t", "Add needs the path to the emulator's program."},
        {"RetroArch", "/usr/bin/retroarch", ""},
    };
    for (const Case& c : cases) {
        state.newName = c.name;
        state.newExecutablePath = c.program;
        EXPECT_EQ(newEmulatorFormMissing(state), c.missing) << c.name << "|" << c.program;
        EXPECT_EQ(newEmulatorFormComplete(state), c.missing.empty());
    }
}

TEST_F(NewEmulatorForm, APresetsWindowsRetroArchCoreBecomesTheLinuxCoreUnlessTheProgramIsAWindowsOne) {
    const CatalogRow mgba = catalogRowFromEntry(*catalog::findById(catalog::entries(), 10));
    applyCatalogRowToForm(mgba);
    EXPECT_EQ(state.newLaunchTemplate, "-L \"mgba_libretro.so\" \"{ImagePath}\"");
    // The template is worked out again from the row, not from the .so text now in the form, so
    // changing the program to an .exe brings the preset's own .dll path back.
    state.newExecutablePath = "/home/me/RetroArch-Win64/retroarch.exe";
    applyCatalogRowToForm(mgba);
    EXPECT_EQ(state.newLaunchTemplate, "-L \"cores/mgba_libretro.dll\" \"{ImagePath}\"");
    // A Linux RetroArch chosen first: its presets are listed, and a picked one gets the Linux core.
    state = EmulatorsTabState{};
    // Several presets match this program, so only the path and the search are set; the path is
    // what later makes the picked preset use the Linux core.
    applyChosenExecutable("/usr/bin/retroarch", catalog::entries());
    EXPECT_EQ(state.addSearch, "RetroArch");
    applyCatalogRowToForm(mgba);
    EXPECT_EQ(state.newLaunchTemplate, "-L \"mgba_libretro.so\" \"{ImagePath}\"");
}

TEST_F(NewEmulatorForm, AConfirmedTypedPathIsCleanedAndFindsItsPreset) {
    // Outer blanks and the quotes inside them both have to go before the path can match a preset.
    state.newExecutablePath = "  \"/usr/games/dolphin-emu\" ";
    confirmTypedExecutable(catalog::entries());
    EXPECT_EQ(state.newExecutablePath, "/usr/games/dolphin-emu");
    EXPECT_EQ(state.newName, "Dolphin \xE2\x80\x94 Nintendo GameCube");

    // A program without a preset only sets the path.
    state = EmulatorsTabState{};
    state.newExecutablePath = "file:///usr/games/hatari";
    confirmTypedExecutable(catalog::entries());
    EXPECT_EQ(state.newExecutablePath, "/usr/games/hatari");
    EXPECT_TRUE(state.newName.empty());
    EXPECT_EQ(state.newLaunchTemplate, "\"{ImagePath}\"");

    // The cleaned path is empty, so the function returns before it writes anything and the field
    // keeps its three blanks.
    state.newExecutablePath = "   ";
    confirmTypedExecutable(catalog::entries());
    EXPECT_EQ(state.newExecutablePath, "   ") << "nothing to confirm";
}

TEST_F(NewEmulatorForm, APresetFillsTheFormButKeepsATypedName) {
    state.newName = "My GameCube";
    // Template and file types hold typed text here to show that, unlike the name, they are
    // replaced by the preset.
    state.newLaunchTemplate = "typed";
    state.newFileTypes = "typed";
    state.addSearch = "dolphin";
    applyCatalogRowToForm(catalogRowFromEntry(*catalog::findById(catalog::entries(), 1)));
    EXPECT_EQ(state.newName, "My GameCube");
    EXPECT_EQ(state.newLaunchTemplate, "--exec=\"{ImagePath}\" --batch");
    EXPECT_EQ(state.newFileTypes, "gcm,iso,rvz");
    EXPECT_EQ(state.newSystemId, 13);
    // The expected shape comes from the same function the form calls, so this checks that the
    // platform and name are passed on, not which shape is the default.
    EXPECT_EQ(state.newCoverAspect, defaultCoverAspectForPlatforms({"nintendo_gamecube"}, "Dolphin \xE2\x80\x94 Nintendo GameCube"));
    EXPECT_TRUE(state.addSearch.empty());

    // A name of blanks counts as empty, so this time the preset's name is taken.
    state.newName = " ";
    applyCatalogRowToForm(catalogRowFromEntry(*catalog::findById(catalog::entries(), 20)));
    EXPECT_EQ(state.newName, "PPSSPP \xE2\x80\x94 Handheld");
}

TEST_F(NewEmulatorForm, AChosenProgramAppliesItsOnlyPresetOrSearchesForSeveral) {
    // One preset recognises the program: the form follows it.
    applyChosenExecutable("/opt/ppsspp/PPSSPPWindows64", catalog::entries());
    EXPECT_EQ(state.newExecutablePath, "/opt/ppsspp/PPSSPPWindows64");
    EXPECT_EQ(state.newName, "PPSSPP \xE2\x80\x94 Handheld");
    EXPECT_EQ(state.newSystemId, 61);

    // Name typed and template edited: only the path changes.
    state = EmulatorsTabState{};
    state.newName = "Mine";
    state.newLaunchTemplate = "--edited";
    applyChosenExecutable("/opt/ppsspp/PPSSPPWindows64", catalog::entries());
    EXPECT_EQ(state.newName, "Mine");
    EXPECT_EQ(state.newLaunchTemplate, "--edited");
    // No platform is set, which shows that the function returned before applying the preset that
    // matched just above.
    EXPECT_FALSE(state.newSystemId);

    // Name typed but the template untouched: the preset still applies.
    state = EmulatorsTabState{};
    state.newName = "Mine";
    applyChosenExecutable("/opt/ppsspp/PPSSPPWindows64", catalog::entries());
    EXPECT_EQ(state.newName, "Mine");
    // This preset's template comes out equal to the default, so the file types on the next line
    // are what prove that it was applied.
    EXPECT_EQ(state.newLaunchTemplate, "\"{ImagePath}\"");
    EXPECT_EQ(state.newFileTypes, "iso,cso,pbp");

    // Several presets: the empty search shows them, nothing else changes.
    state = EmulatorsTabState{};
    applyChosenExecutable("/opt/retroarch/retroarch", catalog::entries());
    EXPECT_EQ(state.addSearch, "RetroArch");
    EXPECT_TRUE(state.newName.empty());
    EXPECT_EQ(state.newLaunchTemplate, "\"{ImagePath}\"");
    // A search that already has text is not replaced, although the same presets match again.
    state.addSearch = "typed";
    applyChosenExecutable("/opt/retroarch/retroarch", catalog::entries());
    EXPECT_EQ(state.addSearch, "typed");

    // None: only the path.
    state = EmulatorsTabState{};
    applyChosenExecutable("/usr/bin/unknown-emu", catalog::entries());
    EXPECT_EQ(state.newExecutablePath, "/usr/bin/unknown-emu");
    EXPECT_TRUE(state.newName.empty());
    EXPECT_TRUE(state.addSearch.empty());
}

TEST_F(NewEmulatorForm, AddStoresTheEmulatorWithItsFoldersAndResetsThePage) {
    // addEmulator and addEmulatorFromForm take this lock again on the same thread, so the test
    // relies on the store's mutex allowing nested locking.
    StoreLock lock(store.mutex);
    addEmulator({.id = "first", .name = "First"});
    // The padding and mixed case show what is tidied on the way in: " ISO, .Rvz,, " is stored as
    // "iso, rvz", without the dot and the empty entries.
    state.newName = "  Dolphin  ";
    state.newExecutablePath = " /opt/dolphin/dolphin-emu ";
    state.newLaunchTemplate = "  -- before {IMAGEPATH}  ";
    state.newFileTypes = " ISO, .Rvz,, ";
    state.newSystemId = 13;
    state.newCoverAspect = "3:4";
    state.newFolders = {"/mnt/gc", "/mnt/gc2"};
    // The first two values must survive the reset; the edit id, link target and pending conflict
    // below must be cleared by it.
    state.presetSearch = "kept";
    state.statusText = "kept too";
    state.editId = "first";
    state.linkTargetId = "first";
    state.pendingConflicts.push_back({"first", {}});

    const std::string id = addEmulatorFromForm();
    ASSERT_FALSE(id.empty());
    const Emulator* added = store.findEmulator(id);
    ASSERT_NE(added, nullptr);
    // The text form of a GUID: 32 hex digits and 4 hyphens.
    EXPECT_EQ(added->id.size(), 36u);
    EXPECT_EQ(added->name, "Dolphin");
    EXPECT_EQ(added->executablePath, "/opt/dolphin/dolphin-emu");
    EXPECT_EQ(added->launchArgumentTemplate, "-fastboot -- \"{ImagePath}\"");
    EXPECT_EQ(added->supportedFileTypesCSV, "iso, rvz");
    EXPECT_EQ(added->screenScraperSystemId, 13);
    EXPECT_EQ(added->coverAspectRatioRaw, "3:4");
    // "first" was stored as number 0, so the next emulator gets 1.
    EXPECT_EQ(added->sortOrder, 1);
    EXPECT_GT(added->dateCreated, 0.0);
    // The form has no fields for these three options, so they stay off.
    EXPECT_FALSE(added->prioritizeGameFolders || added->autoLinkMultiDiscGames || added->preferScreenScraperCovers);
    EXPECT_EQ(store.foldersOf(id).size(), 2u);

    EXPECT_TRUE(newEmulatorFormUntouched(state));
    EXPECT_EQ(state.presetSearch, "kept");
    EXPECT_EQ(state.statusText, "kept too");
    EXPECT_TRUE(state.editId.empty() && state.linkTargetId.empty() && state.pendingConflicts.empty());
    ASSERT_FALSE(recentStatus().empty());
    EXPECT_EQ(recentStatus().back().text, "Added Dolphin. Click Scan Paths in the Library to import its games.");

    // The reset emptied the folder list, so this second emulator has none and gets the other
    // message.
    state.newName = "Bare";
    state.newExecutablePath = "/x";
    addEmulatorFromForm();
    EXPECT_EQ(recentStatus().back().text,
              "Added Bare. Add its game folders with Edit..., then click Scan Paths in the Library.");
}

}  // namespace
}  // namespace qn
