/*
 * Drives the editor's actions without drawing anything, checking the tab state, the derived view
 * and the stored presets after each step. One test follows a built-in preset through override,
 * reset, save and cancel; the other takes a custom preset from creation through renaming to
 * deletion. The steps build on one another, so their order matters.
 */
#include "emulators/tab/launch_arguments_editor.h"

#include <gtest/gtest.h>

#include "emulators/custom_presets.h"
#include "emulators/tab/catalog_rows.h"
#include "emulators/tab/test_support/tab_fixture.h"

namespace qn {
namespace {

class LaunchArgumentsEditor : public test::TabFixture {
protected:
    // The same state object the actions change, so their effects can be read here directly.
    EmulatorsTabState& state = emulatorsTabState();
};

TEST_F(LaunchArgumentsEditor, ABuiltInPresetOpensWithItsOverrideAndResetRemovesIt) {
    // Stored before opening, so that the row shows the override and not the preset's own
    // arguments.
    catalog::setLaunchArgumentOverride("--mine", 20);
    // at() throws when the search finds nothing, so a missing preset fails the test instead of
    // reading past the end.
    openPresetRow(buildCatalogRows("ppsspp").at(0));
    EXPECT_EQ(launchArgumentsView(), LaunchArgumentsView::CatalogPreset);
    EXPECT_EQ(state.editingCatalogId, 20);
    EXPECT_EQ(state.customArguments, "--mine");

    resetCatalogPresetArguments();
    EXPECT_EQ(state.customArguments, "\"{ImagePath}\"");
    EXPECT_EQ(catalog::loadLaunchArgumentOverrides().count("20"), 1u) << "nothing is stored before Save";
    saveCatalogPresetArguments();
    EXPECT_EQ(launchArgumentsView(), LaunchArgumentsView::List);
    EXPECT_TRUE(catalog::loadLaunchArgumentOverrides().empty());

    // The default with blanks around it stores no override either; another text does.
    openPresetRow(buildCatalogRows("ppsspp").at(0));
    state.customArguments = "  \"{ImagePath}\" ";
    saveCatalogPresetArguments();
    EXPECT_TRUE(catalog::loadLaunchArgumentOverrides().empty());
    openPresetRow(buildCatalogRows("ppsspp").at(0));
    state.customArguments = "--fullscreen \"{ImagePath}\"";
    closePresetEditor();
    EXPECT_TRUE(catalog::loadLaunchArgumentOverrides().empty()) << "Cancel stores nothing";
}

TEST_F(LaunchArgumentsEditor, CustomPresetsAreCreatedEditedAndDeleted) {
    startNewCustomPreset();
    EXPECT_EQ(launchArgumentsView(), LaunchArgumentsView::CustomPreset);
    EXPECT_EQ(state.customArguments, "\"{ImagePath}\"");
    state.customName = "   ";
    saveCustomPreset();
    EXPECT_TRUE(catalog::loadCustomEntries().empty()) << "a blank name cannot be saved";
    deleteCustomPreset();
    EXPECT_TRUE(state.creatingCustom) << "nothing to delete while creating";

    state.customName = "  My Emu ";
    state.customArguments = " -f \"{ImagePath}\" ";
    // Covers upper case, a leading dot, stray blanks and an empty item at once; the stored list
    // comes out as "iso, cue, bin".
    state.customFileTypes = " ISO, .Cue ,, bin";
    saveCustomPreset();
    EXPECT_EQ(launchArgumentsView(), LaunchArgumentsView::List);
    std::vector<CustomEmulatorLibraryEntry> entries = catalog::loadCustomEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].displayTitle, "My Emu");
    EXPECT_EQ(entries[0].startupArguments, "-f \"{ImagePath}\"");
    EXPECT_EQ(entries[0].supportedFileTypesCSV, "iso, cue, bin");

    openPresetRow(buildCatalogRows("my emu").at(0));
    EXPECT_EQ(state.editingCustomId, entries[0].id);
    EXPECT_EQ(state.customName, "My Emu");
    EXPECT_FALSE(state.creatingCustom);
    state.customName = "Renamed";
    saveCustomPreset();
    entries = catalog::loadCustomEntries();
    // Still one entry: saving an opened preset replaces it under its id and does not add a second.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].displayTitle, "Renamed");

    openPresetRow(buildCatalogRows("renamed").at(0));
    deleteCustomPreset();
    EXPECT_TRUE(catalog::loadCustomEntries().empty());
    EXPECT_EQ(launchArgumentsView(), LaunchArgumentsView::List);
}

}  // namespace
}  // namespace qn
