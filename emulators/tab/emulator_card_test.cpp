/*
 * Checks the deletion of emulators and the text lines of the card on a real store; the drawing
 * itself is not exercised. The first test goes through the full delete action and then reopens the
 * database, the second calls the removal alone to see its return value, and the third compares the
 * lines word for word. The first two hold the store lock while the tested code takes it again, so
 * they rely on a lock that one thread can take twice.
 */
#include "emulators/tab/emulator_card.h"

#include <gtest/gtest.h>

#include "emulators/tab/game_folders.h"
#include "emulators/tab/test_support/tab_fixture.h"
#include "library/model/model_tables.h"
#include "library/model/test_support/seed.h"
#include "library/scan/link_groups.h"

namespace qn {
namespace {

class EmulatorCard : public test::TabFixture {};

TEST_F(EmulatorCard, DeletingAnEmulatorTakesItsGamesAndFoldersAndSparesOthers) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "snes", .name = "SNES"});
    addEmulator({.id = "nes", .name = "NES"});
    addGameFolder("snes", FolderPurpose::Games, "/mnt/snes");
    addGameFolder("nes", FolderPurpose::Games, "/mnt/nes");
    // ids of emulators ignore case
    test::seed(store, Game{.id = "mario", .title = "mario", .romPath = "/games/mario.rom", .emulatorIDString = "SNES"});
    test::seed(store, Game{.id = "zelda", .title = "zelda", .romPath = "/games/zelda.rom", .emulatorIDString = "snes"});
    // another emulator's game that chose it under "Launch with"
    test::seed(store, Game{.id = "duck", .title = "duck", .romPath = "/games/duck.rom", .emulatorIDString = "nes",
                           .launchEmulatorIDString = "snes"});
    test::seed(store, Game{.id = "pc", .title = "pc", .romPath = "/games/pc.rom"});
    // Makes the edit window show the emulator about to go, so that the cleared id below proves
    // something.
    emulatorsTabState().editId = "snes";

    deleteConfiguredEmulator("snes");
    EXPECT_EQ(store.findEmulator("snes"), nullptr);
    EXPECT_EQ(store.findGame("mario"), nullptr) << "no game of a deleted emulator is left to pass for a PC game";
    EXPECT_EQ(store.findGame("zelda"), nullptr);
    // An assertion that stops the test, because the next lines dereference the result.
    ASSERT_NE(store.findGame("duck"), nullptr);
    EXPECT_EQ(store.findGame("duck")->emulatorIDString, "nes");
    // The game belongs to "nes" and stays; only its choice of the deleted emulator is dropped.
    EXPECT_TRUE(store.findGame("duck")->launchEmulatorIDString.empty());
    EXPECT_NE(store.findGame("pc"), nullptr);
    // Two folders were added, and the one of "nes" remains.
    EXPECT_EQ(store.folders.size(), 1u);
    EXPECT_TRUE(emulatorsTabState().editId.empty());

    // And on disk, in the same transaction.
    store.close();
    std::string error;
    ASSERT_TRUE(store.open(dir.file("GameLibrary.db"), error)) << error;
    // Four games were seeded and two of them belonged to "snes", which leaves two, along with one
    // of the two emulators.
    EXPECT_EQ(store.games.size(), 2u);
    EXPECT_EQ(store.emulators.size(), 1u);

    EXPECT_EQ(removeConfiguredEmulator("snes"), std::nullopt) << "already gone: nothing happens";
}

TEST_F(EmulatorCard, DeletingALinkedEmulatorRepairsItsGroupAndAsksForTheRefresh) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "a", .name = "A", .screenScraperSystemId = 4, .linkGroupIDString = "g",
                 .isLinkGroupDefault = true});
    addEmulator({.id = "b", .name = "B", .screenScraperSystemId = 4, .linkGroupIDString = "g"});
    addEmulator({.id = "c", .name = "C", .screenScraperSystemId = 4});
    // Comparing with false also proves that the emulator was found, since an empty optional equals
    // neither true nor false. "c" is in no group, so "g" still has both its members afterwards.
    EXPECT_EQ(removeConfiguredEmulator("c"), false);
    // "a" was the group's default, and its removal leaves "b" alone in it.
    EXPECT_EQ(removeConfiguredEmulator("a"), true);
    EXPECT_TRUE(store.findEmulator("b")->linkGroupIDString.empty()) << "a group of one is dissolved";
}

TEST_F(EmulatorCard, CardLinesSayPlatformFoldersAndLinks) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "set", .name = "Set", .screenScraperSystemId = 57});
    // No system is stored here, so the label has to come from detection.
    addEmulator({.id = "dolphin", .name = "Dolphin", .executablePath = "/opt/Dolphin.exe",
                 .launchArgumentTemplate = "--exec=\"{ImagePath}\" --batch"});
    addEmulator({.id = "unknown", .name = "Unknown"});
    EXPECT_EQ(platformLabel(*store.findEmulator("set")), "PlayStation");
    EXPECT_EQ(platformLabel(*store.findEmulator("dolphin")), "Nintendo GameCube");
    EXPECT_EQ(platformLabel(*store.findEmulator("unknown")), "Not set");

    EXPECT_EQ(gameFoldersLine(store, *store.findEmulator("set")), "");
    addGameFolder("set", FolderPurpose::Games, "/g/one");
    // The covers folder stands between the two game folders to show that it is filtered out and
    // that the others keep their order.
    addGameFolder("set", FolderPurpose::Covers, "/c/one");
    addGameFolder("set", FolderPurpose::Games, "/g/two");
    EXPECT_EQ(gameFoldersLine(store, *store.findEmulator("set")), "Game folders: /g/one, /g/two");

    // Three members, so that the line has two other names to join.
    addEmulator({.id = "a", .name = "Alpha", .screenScraperSystemId = 4, .linkGroupIDString = "g",
                 .isLinkGroupDefault = true});
    addEmulator({.id = "b", .name = "Beta", .screenScraperSystemId = 4, .linkGroupIDString = "g"});
    addEmulator({.id = "c", .name = "Gamma", .screenScraperSystemId = 4, .linkGroupIDString = "g"});
    const std::optional<links::Group> group = links::groupOf(store, "a");
    ASSERT_TRUE(group);
    EXPECT_EQ(linkedLine(*group, *store.findEmulator("a")),
              "\xE2\x9B\x93 Linked with Beta, Gamma in " + group->name + " \xC2\xB7 opens " + group->name +
                  " games by default");
    // The group was looked up through "a", yet the line leaves out "b": the emulator passed in
    // decides which name is missing.
    EXPECT_EQ(linkedLine(*group, *store.findEmulator("b")),
              "\xE2\x9B\x93 Linked with Alpha, Gamma in " + group->name + " \xC2\xB7 default is Alpha");
}

}  // namespace
}  // namespace qn
