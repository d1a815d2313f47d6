/*
 * Tests the edit form without drawing it: each test puts emulators into the store, opens the form,
 * changes the tab state as the widgets would, saves, and reads the store back. The tests hold the
 * store lock while saveEditedEmulator takes it again, so they depend on a lock that one thread may
 * take more than once.
 */
#include "emulators/tab/edit_emulator_dialog.h"

#include <gtest/gtest.h>

#include "emulators/tab/test_support/tab_fixture.h"
#include "library/scan/link_groups.h"

namespace qn {
namespace {

class EditEmulator : public test::TabFixture {
protected:
    EmulatorsTabState& state = emulatorsTabState();
};

TEST_F(EditEmulator, OpensWithTheStoredOrElseTheDetectedPlatform) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "dolphin", .name = "Dolphin", .executablePath = "/opt/dolphin/Dolphin.exe",
                 .launchArgumentTemplate = "--exec=\"{ImagePath}\" --batch", .supportedFileTypesCSV = "ISO, .rvz",
                 .coverAspectRatioRaw = "3:4"});
    openEditEmulatorWindow(*store.findEmulator("dolphin"));
    EXPECT_EQ(state.editId, "dolphin");
    EXPECT_EQ(state.editName, "Dolphin");
    EXPECT_EQ(state.editFileTypes, "ISO, .rvz");
    EXPECT_EQ(state.editCoverAspect, "3:4");
    // The emulator was added without a platform, so this value comes from detection.
    EXPECT_EQ(state.editSystemId, 13) << "detected from the catalog";

    // Saving writes the detected platform; file types are written as the add panel writes them; the
    // legacy template is repaired.
    state.editName = "  Dolphin GC ";
    state.editFileTypes = "  ISO, .rvz ";
    state.editLaunchTemplate = "-- BEFORE {imagepath}";
    // False says that no link group was left, not that the save failed.
    EXPECT_FALSE(saveEditedEmulator());
    EXPECT_TRUE(state.editId.empty());
    const Emulator* saved = store.findEmulator("dolphin");
    EXPECT_EQ(saved->name, "Dolphin GC");
    EXPECT_EQ(saved->supportedFileTypesCSV, "iso, rvz");
    EXPECT_EQ(saved->launchArgumentTemplate, "-fastboot -- \"{ImagePath}\"");
    EXPECT_EQ(saved->screenScraperSystemId, 13);

    // "Automatic" clears it.
    openEditEmulatorWindow(*saved);
    // Has to come after opening, which fills the field with the stored platform.
    state.editSystemId.reset();
    saveEditedEmulator();
    EXPECT_FALSE(store.findEmulator("dolphin")->screenScraperSystemId);
}

TEST_F(EditEmulator, ADifferentPlatformUnlinksAndAsksForTheRefreshTheSameDoesNot) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "a", .name = "A", .screenScraperSystemId = 4, .linkGroupIDString = "g",
                 .isLinkGroupDefault = true});
    addEmulator({.id = "b", .name = "B", .screenScraperSystemId = 4, .linkGroupIDString = "g"});
    addEmulator({.id = "c", .name = "C", .screenScraperSystemId = 4, .linkGroupIDString = "g"});

    openEditEmulatorWindow(*store.findEmulator("c"));
    state.editName = "C renamed";
    // The platform is still 4, as for the other members, so the group holds.
    EXPECT_FALSE(saveEditedEmulator());
    EXPECT_EQ(store.findEmulator("c")->linkGroupIDString, "g");

    openEditEmulatorWindow(*store.findEmulator("c"));
    state.editSystemId = 57;
    // Platform 57 no longer fits a group on platform 4, so c drops out and the caller is told to
    // refresh.
    EXPECT_TRUE(saveEditedEmulator());
    EXPECT_TRUE(store.findEmulator("c")->linkGroupIDString.empty());
    // Three members less one: the two that remain stay linked.
    EXPECT_EQ(links::groupOf(store, "a")->members.size(), 2u);
}

TEST_F(EditEmulator, SavingAVanishedEmulatorWritesNothingAndCloses) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "a", .name = "A"});
    openEditEmulatorWindow(*store.findEmulator("a"));
    // Removed between opening and saving, so the save finds no emulator under the id.
    store.deleteEmulator("a");
    EXPECT_FALSE(saveEditedEmulator());
    EXPECT_TRUE(state.editId.empty());
    // The save must not bring the deleted emulator back from the values in the form.
    EXPECT_TRUE(store.emulators.empty());
}

}  // namespace
}  // namespace qn
