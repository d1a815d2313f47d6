#include "library/ui/folder_copies.h"

#include <gtest/gtest.h>

#include "library/model/test_support/seed.h"
#include "library/ui/test_support/library_fixture.h"

namespace qn::folder_copies_test {
namespace {

class FolderCopies : public test::LibraryFixture {};

TEST_F(FolderCopies, SameEntryInTwoGamesFoldersOfOneEmulator) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "SNES", .name = "Snes9x"});
    test::seed(store, GameFolder{.id = "f1", .emulatorID = "snes", .folderPath = "/d/Games", .sortOrder = 1});
    test::seed(store, GameFolder{.id = "f2", .emulatorID = "SNES", .folderPath = "/e/Roms/"});
    test::seed(store, GameFolder{.id = "covers", .emulatorID = "SNES", .folderPath = "/d/Covers", .sortOrder = -1,
                                 .folderPurpose = "covers"});
    addGame({.id = "a", .title = "Zelda", .romPath = "/d/Games/Zelda.sfc", .emulatorIDString = "SNES"});
    addGame({.id = "b", .title = "Zelda", .romPath = "/e/Roms/Zelda.sfc", .emulatorIDString = "snes"});
    addGame({.id = "c", .title = "Mario", .romPath = "/d/Games/Mario.sfc", .emulatorIDString = "SNES"});
    // A file name that differs only in letter case is another file here, not a copy.
    addGame({.id = "d", .title = "Mario", .romPath = "/e/Roms/mario.sfc", .emulatorIDString = "SNES"});
    // Nothing matches a folder's key without a separator after it.
    addGame({.id = "e", .title = "Zelda", .romPath = "/d/Games2/Zelda.sfc", .emulatorIDString = "SNES"});

    const qn::FolderCopies copies = findFolderCopies(store);
    const std::vector<FolderCopy> expected{{"b", 0}, {"a", 1}};
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies.at("a"), expected);
    EXPECT_EQ(copies.at("b"), expected);
}

TEST_F(FolderCopies, FolderGamesNestedFoldersAndTwinFolders) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "psx", .name = "DuckStation"});
    test::seed(store, GameFolder{.id = "f1", .emulatorID = "psx", .folderPath = "/d/Games"});
    test::seed(store, GameFolder{.id = "f2", .emulatorID = "psx", .folderPath = "/d/Games/PSX", .sortOrder = 1});
    test::seed(store, GameFolder{.id = "f3", .emulatorID = "psx", .folderPath = "/e/Roms", .sortOrder = 2});
    // Both discs of one folder game are one entry "Zelda" of the first folder.
    addGame({.id = "d1", .title = "Zelda", .romPath = "/d/Games/Zelda/disc1.cue", .emulatorIDString = "psx"});
    addGame({.id = "d2", .title = "Zelda", .romPath = "/d/Games/Zelda/disc2.cue", .emulatorIDString = "psx"});
    addGame({.id = "e1", .title = "Zelda", .romPath = "/e/Roms/Zelda", .emulatorIDString = "psx"});
    // The longer of two nested folders takes the game.
    addGame({.id = "n1", .title = "Ridge", .romPath = "/d/Games/PSX/Ridge.chd", .emulatorIDString = "psx"});
    addGame({.id = "n2", .title = "Ridge", .romPath = "/e/Roms/Ridge.chd", .emulatorIDString = "psx"});
    // Games of one entry in one folder only are no copies, however many there are.
    addGame({.id = "s1", .title = "Solo", .romPath = "/d/Games/Solo/1.cue", .emulatorIDString = "psx"});
    addGame({.id = "s2", .title = "Solo", .romPath = "/d/Games/Solo/2.cue", .emulatorIDString = "psx"});
    // Other emulators and PC games are never copies of these.
    addEmulator({.id = "other", .name = "Other"});
    test::seed(store, GameFolder{.id = "o1", .emulatorID = "other", .folderPath = "/x"});
    test::seed(store, GameFolder{.id = "o2", .emulatorID = "other", .folderPath = "/y", .sortOrder = 1});
    addGame({.id = "o", .title = "Zelda", .romPath = "/x/Zelda", .emulatorIDString = "other"});
    addGame({.id = "pc", .title = "Zelda", .romPath = "/e/Roms/Zelda"});

    const qn::FolderCopies copies = findFolderCopies(store);
    const std::vector<FolderCopy> zelda{{"d1", 0}, {"d2", 0}, {"e1", 2}};
    const std::vector<FolderCopy> ridge{{"n1", 1}, {"n2", 2}};
    EXPECT_EQ(copies, (qn::FolderCopies{{"d1", zelda}, {"d2", zelda}, {"e1", zelda}, {"n1", ridge}, {"n2", ridge}}));
}

TEST_F(FolderCopies, NoCopiesWithoutTwoDistinctFolders) {
    StoreLock lock(store.mutex);
    addEmulator({.id = "a", .name = "A"});
    test::seed(store, GameFolder{.id = "f1", .emulatorID = "a", .folderPath = "/d/Games"});
    // the same folder twice: the first takes every game
    test::seed(store, GameFolder{.id = "f2", .emulatorID = "a", .folderPath = "/d/Games/", .sortOrder = 1});
    addGame({.id = "g1", .title = "X", .romPath = "/d/Games/x.sfc", .emulatorIDString = "a"});
    addGame({.id = "g2", .title = "X", .romPath = "/d/Games/x.sfc", .emulatorIDString = "a"});
    EXPECT_TRUE(findFolderCopies(store).empty());
    store.deleteFolder("f2");
    EXPECT_TRUE(findFolderCopies(store).empty());
}

}  // namespace
}  // namespace qn::folder_copies_test
