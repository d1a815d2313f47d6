#include "library/ui/folder_copies.h"

#include <gtest/gtest.h>

#include "library/ui/test_support/library_fixture.h"

namespace qn::folder_copies_test {
namespace {

class FolderCopies : public test::LibraryFixture {};

TEST_F(FolderCopies, SameEntryInTwoGamesFoldersOfOneEmulator) {
    std::lock_guard<StoreMutex> lock(store.mutex);
    addEmulator("SNES", "Snes9x");
    addFolder("f1", "snes", "/d/Games", 1);
    addFolder("f2", "SNES", "/e/Roms/", 0);
    addFolder("covers", "SNES", "/d/Covers", -1, "covers");
    addGame("a", "Zelda", "SNES", "/d/Games/Zelda.sfc");
    addGame("b", "Zelda", "snes", "/e/Roms/Zelda.sfc");
    addGame("c", "Mario", "SNES", "/d/Games/Mario.sfc");
    // A file name that differs only in letter case is another file here, not a copy.
    addGame("d", "Mario", "SNES", "/e/Roms/mario.sfc");
    // Nothing matches a folder's key without a separator after it.
    addGame("e", "Zelda", "SNES", "/d/Games2/Zelda.sfc");

    const qn::FolderCopies copies = findFolderCopies(store);
    const std::vector<FolderCopy> expected{{"b", 0}, {"a", 1}};
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies.at("a"), expected);
    EXPECT_EQ(copies.at("b"), expected);
}

TEST_F(FolderCopies, FolderGamesNestedFoldersAndTwinFolders) {
    std::lock_guard<StoreMutex> lock(store.mutex);
    addEmulator("psx", "DuckStation");
    addFolder("f1", "psx", "/d/Games", 0);
    addFolder("f2", "psx", "/d/Games/PSX", 1);
    addFolder("f3", "psx", "/e/Roms", 2);
    // Both discs of one folder game are one entry "Zelda" of the first folder.
    addGame("d1", "Zelda", "psx", "/d/Games/Zelda/disc1.cue");
    addGame("d2", "Zelda", "psx", "/d/Games/Zelda/disc2.cue");
    addGame("e1", "Zelda", "psx", "/e/Roms/Zelda");
    // The longer of two nested folders takes the game.
    addGame("n1", "Ridge", "psx", "/d/Games/PSX/Ridge.chd");
    addGame("n2", "Ridge", "psx", "/e/Roms/Ridge.chd");
    // Games of one entry in one folder only are no copies, however many there are.
    addGame("s1", "Solo", "psx", "/d/Games/Solo/1.cue");
    addGame("s2", "Solo", "psx", "/d/Games/Solo/2.cue");
    // Other emulators and PC games are never copies of these.
    addEmulator("other", "Other");
    addFolder("o1", "other", "/x", 0);
    addFolder("o2", "other", "/y", 1);
    addGame("o", "Zelda", "other", "/x/Zelda");
    addGame("pc", "Zelda", "", "/e/Roms/Zelda");

    const qn::FolderCopies copies = findFolderCopies(store);
    const std::vector<FolderCopy> zelda{{"d1", 0}, {"d2", 0}, {"e1", 2}};
    const std::vector<FolderCopy> ridge{{"n1", 1}, {"n2", 2}};
    EXPECT_EQ(copies, (qn::FolderCopies{{"d1", zelda}, {"d2", zelda}, {"e1", zelda}, {"n1", ridge}, {"n2", ridge}}));
}

TEST_F(FolderCopies, NoCopiesWithoutTwoDistinctFolders) {
    std::lock_guard<StoreMutex> lock(store.mutex);
    addEmulator("a", "A");
    addFolder("f1", "a", "/d/Games", 0);
    addFolder("f2", "a", "/d/Games/", 1);  // the same folder twice: the first takes every game
    addGame("g1", "X", "a", "/d/Games/x.sfc");
    addGame("g2", "X", "a", "/d/Games/x.sfc");
    EXPECT_TRUE(findFolderCopies(store).empty());
    store.deleteFolder("f2");
    EXPECT_TRUE(findFolderCopies(store).empty());
}

}  // namespace
}  // namespace qn::folder_copies_test
