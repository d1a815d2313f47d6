/*
 * Checks both ways of removing games: one game with a block, and the clear commands without one.
 * Tests fill the fixture's store, call the removal and compare the ids left, the block list and
 * the last status line. Where it matters that a removal was saved, storedIds() opens the database
 * file again, and the rest of that test works on what was read back.
 */
#include "library/ui/remove_games.h"

#include <gtest/gtest.h>

#include "emulators/blocked_games.h"
#include "foundation/status.h"
#include "library/model/test_support/seed.h"
#include "library/ui/test_support/library_fixture.h"

namespace qn {
namespace {

class RemoveGames : public test::LibraryFixture {
protected:
    // Keeps the store's order, so the expected lists below depend on order as well as content.
    std::vector<std::string> gameIds() {
        std::vector<std::string> ids;
        for (const Game& g : store.games) ids.push_back(g.id);
        return ids;
    }
    // The games as the database holds them, read back from the file.
    std::vector<std::string> storedIds() {
        std::string error;
        EXPECT_TRUE(store.open(dir.file("GameLibrary.db"), error)) << error;
        return gameIds();
    }
    static std::string lastStatus() {
        const auto lines = recentStatus();
        // No status line gives an empty string, which fails a comparison normally instead of
        // calling back() on an empty list.
        return lines.empty() ? std::string() : lines.back().text;
    }
};

TEST_F(RemoveGames, RemoveFromLibraryBlocksEachKindUnderItsKey) {
    // Held for the whole test while removeFromLibrary takes the same lock again, so the lock has
    // to allow a second hold by one thread.
    StoreLock lock(store.mutex);
    // The id is in capitals while the games say "snes"; the expected source name "Snes9x" shows
    // that the lookup ignores case.
    addEmulator({.id = "SNES", .name = "Snes9x"});
    addGame({.id = "rom", .title = "Zelda", .romPath = "/roms/./Zelda.sfc", .emulatorIDString = "snes"});
    addGame({.id = "pc", .title = "Doom", .romPath = "/usr/games/doom"});
    addGame({.id = "steam", .title = "Portal", .romPath = "steam://rungameid/400", .librarySourceID = "steam",
             .storefrontGameID = "400"});
    addGame({.id = "rommonly", .title = "Mario", .romPath = "/ROMM/12/Mario.sfc", .emulatorIDString = "snes",
             .rommRomID = 12, .rommImported = true});
    addGame({.id = "rommlocal", .title = "Metroid", .romPath = "/roms/Metroid.sfc", .emulatorIDString = "snes",
             .rommRomID = 13, .rommImported = false});
    addGame({.id = "ren", .title = "file", .libraryDisplayName = " Shown Name ", .romPath = "/roms/f.sfc",
             .emulatorIDString = "gone-emulator"});

    struct Case {
        std::string id;
        BlockedGame expected;  // removedAt not compared
    };
    // Each expected entry gives the key, the path as stored, the title and the source name. For
    // "rom" the key loses the "./" that the path keeps; for "ren" the shown name is trimmed and
    // the unknown emulator leaves the source empty.
    const Case cases[] = {
        {"rom", {"/roms/Zelda.sfc", "/roms/./Zelda.sfc", "Zelda", "Snes9x"}},
        {"pc", {"/usr/games/doom", "/usr/games/doom", "Doom", ""}},
        {"steam", {"storefront/steam/400", "steam://rungameid/400", "Portal", "Steam"}},
        {"rommonly", {"romm/12", "/ROMM/12/Mario.sfc", "Mario", "Snes9x"}},
        {"rommlocal", {"/roms/Metroid.sfc", "/roms/Metroid.sfc", "Metroid", "Snes9x"}},
        {"ren", {"/roms/f.sfc", "/roms/f.sfc", "Shown Name", ""}},
    };
    for (const Case& c : cases) {
        removeFromLibrary(c.id);
        EXPECT_FALSE(store.findGame(c.id)) << c.id;
        // The newest block is expected at the end of the list, so the last entry belongs to the
        // game just removed.
        BlockedGame last = loadBlockedGames().back();
        EXPECT_GT(last.removedAt, 0.0);
        // The time differs from run to run. It is checked above to be set, then zeroed so that the
        // comparison covers the other fields.
        last.removedAt = 0.0;
        EXPECT_EQ(last, c.expected) << c.id;
    }
    EXPECT_EQ(loadBlockedGames().size(), 6u);
    EXPECT_TRUE(storedIds().empty());

    // An id that is not there returns before anything is blocked, so the count stays at 6.
    removeFromLibrary("not-there");
    EXPECT_EQ(loadBlockedGames().size(), 6u);
}

TEST_F(RemoveGames, RemovalClosesTheSelectionThatShowedTheGame) {
    addGame({.id = "a", .title = "A"});
    addGame({.id = "b", .title = "B"});
    LibraryState& state = libraryState();
    state.selectedGameId = "a";
    state.detailsGameId = "a";
    // Removing another game must leave the selection and the details panel on "a".
    removeFromLibrary("b");
    EXPECT_EQ(state.selectedGameId, "a");
    EXPECT_EQ(state.detailsGameId, "a");
    removeFromLibrary("a");
    EXPECT_TRUE(state.selectedGameId.empty());
    EXPECT_TRUE(state.detailsGameId.empty());
}

TEST_F(RemoveGames, ClearCommandsRemoveWithoutBlocking) {
    // An empty library still gets its status line, with a count of 0.
    removeGamesWhere([](const Game&) { return true; });
    EXPECT_EQ(lastStatus(), "Removed 0 game(s).");

    addEmulator({.id = "emu", .name = "Emu"});
    addGame({.id = "rom", .title = "Zelda", .emulatorIDString = "emu"});
    addGame({.id = "pc", .title = "Doom"});
    addGame({.id = "steam", .title = "Portal", .romPath = "storefront/steam/400", .librarySourceID = "steam"});
    // Matches "pc" and "steam", as neither names an emulator, which gives the 2 in the status
    // line.
    removeGamesWhere([](const Game& g) { return g.emulatorIDString.empty(); });  // "Clear PC Games..."
    EXPECT_EQ(lastStatus(), "Removed 2 game(s).");
    EXPECT_EQ(gameIds(), std::vector<std::string>{"rom"});
    EXPECT_EQ(storedIds(), std::vector<std::string>{"rom"});
    EXPECT_TRUE(loadBlockedGames().empty());
}

TEST_F(RemoveGames, ClearingAnEmulatorKeepsOtherEmulatorsGamesInItsFolders) {
    addEmulator({.id = "snes9x", .name = "Snes9x", .linkGroupIDString = "grp", .isLinkGroupDefault = true});
    addEmulator({.id = "bsnes", .name = "bsnes", .linkGroupIDString = "grp"});
    addEmulator({.id = "other", .name = "Other"});
    // The folder names its emulator in capitals, as the call below does, while the emulator's id
    // is in lower case; both must still match.
    test::seed(store, GameFolder{.id = "f", .emulatorID = "SNES9X", .folderPath = "/roms/snes"});
    // A covers folder does not count as a games folder, so the linked emulator's game
    // "cover-linked" inside it stays.
    test::seed(store, GameFolder{.id = "c", .emulatorID = "snes9x", .folderPath = "/roms/covers", .sortOrder = 1,
                                 .folderPurpose = "covers"});
    addGame({.id = "own-in", .title = "A", .romPath = "/roms/snes/a.sfc", .emulatorIDString = "Snes9x"});
    // outside its folders since a folder went
    addGame({.id = "own-out", .title = "B", .romPath = "/elsewhere/b.sfc", .emulatorIDString = "snes9x"});
    addGame({.id = "linked-in", .title = "C", .romPath = "/roms/snes/c.sfc", .emulatorIDString = "bsnes"});
    // The path begins with the same text as "/roms/snes" but lies in another folder, so it must
    // not count as inside.
    addGame({.id = "linked-out", .title = "D", .romPath = "/roms/snes2/d.sfc", .emulatorIDString = "bsnes"});
    // keeps its edits
    addGame({.id = "other-in", .title = "E", .romPath = "/roms/snes/e.sfc", .emulatorIDString = "other"});
    addGame({.id = "pc-in", .title = "F", .romPath = "/roms/snes/f.exe"});
    addGame({.id = "cover-linked", .title = "G", .romPath = "/roms/covers/g.sfc", .emulatorIDString = "bsnes"});

    // Takes "own-in" and "own-out" because they name the emulator, and "linked-in" because a
    // member of its group has it in the games folder: 3 in all.
    clearEmulatorGames("SNES9X");
    EXPECT_EQ(gameIds(), (std::vector<std::string>{"linked-out", "other-in", "pc-in", "cover-linked"}));
    EXPECT_EQ(lastStatus(), "Removed 3 game(s).");

    // Without folders: exactly the games that name it.
    clearEmulatorGames("other");
    EXPECT_EQ(storedIds(), (std::vector<std::string>{"linked-out", "pc-in", "cover-linked"}));
}

}  // namespace
}  // namespace qn
