/*
 * Runs addPcGameAt against a fixture library and checks the whole outcome: the result code, the
 * stored game, the selection, the message queue and the blocked list. Several paths carry doubled
 * slashes or "./", since one file must come out the same however its path is written. A separate
 * table test covers pcGameTitle, which needs no library.
 */
#include "library/ui/add_pc_game.h"

#include <gtest/gtest.h>

#include "app/ui/messages.h"
#include "emulators/blocked_games.h"
#include "library/ui/test_support/library_fixture.h"
#include "library/ui/remove_games.h"

namespace qn {
namespace {

class AddPcGame : public test::LibraryFixture {
protected:
    void SetUp() override {
        // A message left in the queue would spoil the exact count that the refusal test makes, so
        // leftovers are answered before the test body runs.
        LibraryFixture::SetUp();
        while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Ok);
    }
};

TEST_F(AddPcGame, AddsSelectsAndScrollsToTheNewGame) {
    addGame({.id = "old", .title = "Old", .romPath = "/games/old.sh"});
    ASSERT_EQ(addPcGameAt("/home/me/Games//Celeste/./Celeste.x86_64"), AddPcGameResult::Added);
    ASSERT_EQ(store.games.size(), 2u);
    const Game& game = store.games.back();
    EXPECT_EQ(game.title, "Celeste");
    EXPECT_EQ(game.romPath, "/home/me/Games/Celeste/Celeste.x86_64");
    EXPECT_TRUE(game.emulatorIDString.empty());
    EXPECT_TRUE(game.librarySourceID.empty());
    // The new game goes to the end of the order, one past the single game that was there.
    EXPECT_EQ(game.sortOrder, store.games.front().sortOrder + 1);
    EXPECT_GT(game.dateAdded, 0.0);
    EXPECT_EQ(libraryState().selectedGameId, game.id);
    EXPECT_EQ(libraryState().scrollToGameId, game.id);

    // A file name of blanks only still gives the game a title.
    ASSERT_EQ(addPcGameAt("/home/me/Games/   .sh"), AddPcGameResult::Added);
    EXPECT_EQ(store.games.back().title, "PC Game");
}

TEST(PcGameTitle, ALaunchScriptIsNamedAfterItsFolder) {
    struct Case {
        const char* path;
        const char* title;
    };
    // Launch script names match in any case (RUN.SH) but only as whole names, so runner.sh keeps
    // its own title. /start.sh has no folder to be named after and gives "start".
    const Case cases[] = {
        {"/home/me/Games/Celeste/Celeste.x86_64", "Celeste"},
        {"/home/me/Games/Hollow Knight/start.sh", "Hollow Knight"},
        {"/home/me/Games/Stardew/RUN.SH", "Stardew"},
        {"/home/me/Games/Baba Is You/launch.sh", "Baba Is You"},
        {"/home/me/Games/Dead Cells/play.sh", "Dead Cells"},
        {"/home/me/Games/Owlboy/AppRun", "Owlboy"},
        {"/home/me/Games/Terraria/game/start.sh", "Terraria"},
        {"/home/me/Games/FTL/bin/launcher.sh", "FTL"},
        {"/home/me/Games/runner.sh", "runner"},
        {"/start.sh", "start"},
        {"/home/me/Games/   .sh", "PC Game"},
    };
    for (const Case& c : cases) EXPECT_EQ(pcGameTitle(c.path), c.title) << c.path;
}

TEST_F(AddPcGame, RefusesAFileTheLibraryAlreadyHas) {
    addEmulator({.id = "psx", .name = "PlayStation"});
    addGame({.id = "ff", .title = "Final Fantasy", .romPath = "/games/psx/ff.cue", .emulatorIDString = "psx"});
    // The same file written another way is the same game, whoever owns it.
    EXPECT_EQ(addPcGameAt("/games//psx/./ff.cue/"), AddPcGameResult::AlreadyInLibrary);
    ASSERT_EQ(ui::queuedMessages().size(), 1u);
    EXPECT_EQ(ui::queuedMessages().front().title, "Add Game");
    EXPECT_EQ(ui::queuedMessages().front().body, "That game is already in your library.");
    EXPECT_EQ(store.games.size(), 1u);
    // A refusal leaves the selection alone, so the game that already has the file is not selected
    // either.
    EXPECT_TRUE(libraryState().selectedGameId.empty());
}

TEST_F(AddPcGame, AddingABlockedFileAllowsItAgain) {
    addGame({.id = "doom", .title = "Doom", .romPath = "/games/doom.sh"});
    removeFromLibrary("doom");
    ASSERT_EQ(loadBlockedGames().size(), 1u);
    ASSERT_EQ(addPcGameAt("/games/doom.sh"), AddPcGameResult::Added);
    EXPECT_TRUE(loadBlockedGames().empty());
}

}  // namespace
}  // namespace qn
