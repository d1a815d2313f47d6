#include "library/ui/remove_games.h"

#include <gtest/gtest.h>

#include "emulators/blocked_games.h"
#include "foundation/status.h"
#include "library/ui/test_support/library_fixture.h"

namespace qn {
namespace {

class RemoveGames : public test::LibraryFixture {
protected:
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
        return lines.empty() ? std::string() : lines.back().text;
    }
};

TEST_F(RemoveGames, RemoveFromLibraryBlocksEachKindUnderItsKey) {
    std::lock_guard<StoreMutex> lock(store.mutex);
    addEmulator("SNES", "Snes9x");
    addGame("rom", "Zelda", "snes", "/roms/./Zelda.sfc");
    addGame("pc", "Doom", "", "/usr/games/doom");
    Game& steam = addGame("steam", "Portal", "", "steam://rungameid/400");
    steam.librarySourceID = "steam";
    steam.storefrontGameID = "400";
    save(steam);
    Game& rommOnly = addGame("rommonly", "Mario", "snes", "/ROMM/12/Mario.sfc");
    rommOnly.rommImported = true;
    rommOnly.rommRomID = 12;
    save(rommOnly);
    Game& rommLocal = addGame("rommlocal", "Metroid", "snes", "/roms/Metroid.sfc");
    rommLocal.rommImported = false;
    rommLocal.rommRomID = 13;
    save(rommLocal);
    Game& renamed = addGame("ren", "file", "gone-emulator", "/roms/f.sfc");
    renamed.libraryDisplayName = " Shown Name ";
    save(renamed);

    struct Case {
        std::string id;
        BlockedGame expected;  // removedAt not compared
    };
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
        BlockedGame last = loadBlockedGames().back();
        EXPECT_GT(last.removedAt, 0.0);
        last.removedAt = 0.0;
        EXPECT_EQ(last, c.expected) << c.id;
    }
    EXPECT_EQ(loadBlockedGames().size(), 6u);
    EXPECT_TRUE(storedIds().empty());

    removeFromLibrary("not-there");
    EXPECT_EQ(loadBlockedGames().size(), 6u);
}

TEST_F(RemoveGames, RemovalClosesTheSelectionThatShowedTheGame) {
    addGame("a", "A");
    addGame("b", "B");
    LibraryState& state = libraryState();
    state.selectedGameId = "a";
    state.detailsGameId = "a";
    removeFromLibrary("b");
    EXPECT_EQ(state.selectedGameId, "a");
    EXPECT_EQ(state.detailsGameId, "a");
    removeFromLibrary("a");
    EXPECT_TRUE(state.selectedGameId.empty());
    EXPECT_TRUE(state.detailsGameId.empty());
}

TEST_F(RemoveGames, ClearCommandsRemoveWithoutBlocking) {
    removeGamesWhere([](const Game&) { return true; });
    EXPECT_EQ(lastStatus(), "Removed 0 game(s).");

    addEmulator("emu", "Emu");
    addGame("rom", "Zelda", "emu");
    addGame("pc", "Doom", "");
    Game& steam = addGame("steam", "Portal", "", "storefront/steam/400");
    steam.librarySourceID = "steam";
    save(steam);
    removeGamesWhere([](const Game& g) { return g.emulatorIDString.empty(); });  // "Clear PC Games..."
    EXPECT_EQ(lastStatus(), "Removed 2 game(s).");
    EXPECT_EQ(gameIds(), std::vector<std::string>{"rom"});
    EXPECT_EQ(storedIds(), std::vector<std::string>{"rom"});
    EXPECT_TRUE(loadBlockedGames().empty());
}

TEST_F(RemoveGames, ClearingAnEmulatorKeepsOtherEmulatorsGamesInItsFolders) {
    addEmulator("snes9x", "Snes9x", "grp", true);
    addEmulator("bsnes", "bsnes", "grp");
    addEmulator("other", "Other");
    addFolder("f", "SNES9X", "/roms/snes", 0);
    addFolder("c", "snes9x", "/roms/covers", 1, "covers");
    addGame("own-in", "A", "Snes9x", "/roms/snes/a.sfc");
    addGame("own-out", "B", "snes9x", "/elsewhere/b.sfc");  // outside its folders since a folder went
    addGame("linked-in", "C", "bsnes", "/roms/snes/c.sfc");
    addGame("linked-out", "D", "bsnes", "/roms/snes2/d.sfc");
    addGame("other-in", "E", "other", "/roms/snes/e.sfc");  // keeps its edits
    addGame("pc-in", "F", "", "/roms/snes/f.exe");
    addGame("cover-linked", "G", "bsnes", "/roms/covers/g.sfc");

    clearEmulatorGames("SNES9X");
    EXPECT_EQ(gameIds(), (std::vector<std::string>{"linked-out", "other-in", "pc-in", "cover-linked"}));
    EXPECT_EQ(lastStatus(), "Removed 3 game(s).");

    // Without folders: exactly the games that name it.
    clearEmulatorGames("other");
    EXPECT_EQ(storedIds(), (std::vector<std::string>{"linked-out", "pc-in", "cover-linked"}));
}

}  // namespace
}  // namespace qn
