/*
 * These tests run the list and the Save step of Link Discs against a fixture store, without
 * drawing the window. Games are compared by id, in order, so both the choice and the sorting are
 * checked.
 */
#include "library/ui/library_dialogs.h"

#include <gtest/gtest.h>

#include "library/scan/disc_sets.h"
#include "library/ui/test_support/library_fixture.h"

namespace qn {
namespace {

using Strings = std::vector<std::string>;

// candidates takes the store lock itself, while setOf leaves that to the test, which must hold it.
// Both need a game id that exists, as the result of findGame is used unchecked.
class LinkDiscs : public test::LibraryFixture {
protected:
    Strings candidates(const std::string& gameId, const std::string& filter) {
        StoreLock lock(store.mutex);
        Strings ids;
        for (const Game* game : linkDiscCandidates(store, *store.findGame(gameId), filter)) ids.push_back(game->id);
        return ids;
    }
    Strings setOf(const std::string& gameId) {
        Strings ids;
        for (const Game* game : discsets::setOf(store, *store.findGame(gameId))) ids.push_back(game->id);
        return ids;
    }
};

TEST_F(LinkDiscs, CandidatesComeFromTheGamesLinkGroupInTitleOrder) {
    addEmulator({.id = "duck", .name = "DuckStation", .linkGroupIDString = "PSX", .isLinkGroupDefault = true});
    addEmulator({.id = "beetle", .name = "Beetle PSX", .linkGroupIDString = "PSX"});
    addEmulator({.id = "pcsx2", .name = "PCSX2"});
    // Disc 2 is added before disc 1, so the expected order can only come from sorting by title.
    addGame({.id = "d2", .title = "Final Fantasy IX (Disc 2)", .romPath = "/psx/ff9-2.cue",
             .emulatorIDString = "beetle"});
    // The capitals differ from the emulator's id "duck" on purpose: the match has to ignore case.
    addGame({.id = "d1", .title = "Final Fantasy IX (Disc 1)", .romPath = "/psx/ff9-1.cue",
             .emulatorIDString = "DUCK"});
    addGame({.id = "other", .title = "Xenogears", .romPath = "/psx/xeno.cue", .emulatorIDString = "duck"});
    addGame({.id = "ps2", .title = "Final Fantasy X", .romPath = "/ps2/ffx.iso", .emulatorIDString = "pcsx2"});
    EXPECT_EQ(candidates("d1", ""), (Strings{"d1", "d2", "other"}));
    EXPECT_EQ(candidates("d1", "FF9"), (Strings{"d1", "d2"})) << "the file name counts, case ignored";
    // An emulator without a link group offers only its own games, however alike the titles are.
    EXPECT_EQ(candidates("ps2", ""), Strings{"ps2"});
}

TEST_F(LinkDiscs, SavingMakesThePickedGamesTheSetOrUnlinksTheGame) {
    addEmulator({.id = "psx", .name = "PlayStation"});
    addGame({.id = "a", .title = "Game (Disc 1)", .romPath = "/psx/a.cue", .emulatorIDString = "psx"});
    addGame({.id = "b", .title = "Game (Disc 2)", .romPath = "/psx/b.cue", .emulatorIDString = "psx"});
    addGame({.id = "c", .title = "Game (Disc 3)", .romPath = "/psx/c.cue", .emulatorIDString = "psx"});
    // Held for the whole test, since the saving and the reads through findGame all need it.
    StoreLock lock(store.mutex);
    saveLinkedDiscs(store, "a", {"a", "b", "c"});
    EXPECT_EQ(setOf("a"), (Strings{"a", "b", "c"}));

    saveLinkedDiscs(store, "a", {"a", "c"});
    EXPECT_EQ(setOf("a"), (Strings{"a", "c"}));
    EXPECT_TRUE(store.findGame("b")->discGroupIDString.empty());

    // Only the window's own game left picked: it leaves its set, which then dissolves.
    saveLinkedDiscs(store, "a", {"a"});
    // Both are cleared by the one call: c goes first as a member that is not picked, then a
    // because fewer than two games are left.
    EXPECT_TRUE(store.findGame("a")->discGroupIDString.empty());
    EXPECT_TRUE(store.findGame("c")->discGroupIDString.empty());
}

}  // namespace
}  // namespace qn
